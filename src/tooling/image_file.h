// For the project's own tools: the firmware image file format, as the library
// writes and reads it (zqp::firmware::ImageHeader, kHeaderSize, ImageChecksum).
#pragma once

#include "device/image_format.h"
