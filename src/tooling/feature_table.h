// For the project's own tools: the layout of the device's feature table
// (zqp::device::FeatureTable; kEntries ids it can hold).
#pragma once

#include "device/device_records.h"
