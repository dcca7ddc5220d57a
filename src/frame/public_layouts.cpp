// The records that cross the public interface have the layouts the header
// gives them, whatever compiler reads it.
#include <cstddef>

#include "zqp.h"

static_assert(sizeof(DEVICE_HARDWARE_INFO) == 296, "public record layout");
static_assert(offsetof(DEVICE_HARDWARE_INFO, text2) == 256, "public record layout");
static_assert(offsetof(DEVICE_HARDWARE_INFO, value32) == 288, "public record layout");
static_assert(offsetof(DEVICE_HARDWARE_INFO, value16a) == 292, "public record layout");
static_assert(offsetof(DEVICE_HARDWARE_INFO, value16b) == 294, "public record layout");
static_assert(sizeof(ZQP_INFOFRAME) == INFOFRAME_RECORD_SIZE, "public record layout");
static_assert(offsetof(ZQP_INFOFRAME, type) == 4, "public record layout");
static_assert(offsetof(ZQP_INFOFRAME, checksum) == 7, "public record layout");
static_assert(offsetof(ZQP_INFOFRAME, payload) == 8, "public record layout");
