// The result code of every dock operation. The texts the user reads for
// them are in shell/user_texts.h (FormatDockResult).
#pragma once

namespace korvi {

enum DockResult : int {
    DOCK_OPEN_FAILED = -1,
    DOCK_OK = 0,
    DOCK_FAILED = 1,
    DOCK_BAD_LENGTH = 2,
    DOCK_BAD_COMMAND = 3,
    DOCK_SEND_FAILED = 4,
    DOCK_READ_FAILED = 5,
    DOCK_NO_DATA = 6,
    DOCK_FLASH_MODE_FAILED = 7,
    DOCK_WRONG_IMAGE = 8,
    DOCK_MORE_BLOCKS = 9, // progress of the block sender, not a failure
    DOCK_BAD_MODE_TAG = 10,
    DOCK_BAD_FRAME = 11,
    DOCK_VERIFY_FAILED = 12,
    DOCK_NOT_OPEN = 13,
    DOCK_LENGTH_CHECK_FAILED = 14,
    DOCK_VERIFY_RESPONSE_2 = 15,
    DOCK_VERIFY_RESPONSE_1 = 16,
};

} // namespace korvi
