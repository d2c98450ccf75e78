/*
 * Turns a dock result code into the Chinese text shown to the user, with one shared text for codes
 * that have none of their own.
 */
#include "dock/dock_result.h"

namespace korvi {

std::wstring FormatDockResult(int code) {
    switch (code) {
    case DOCK_OPEN_FAILED:
        return L"打开串口失败！";
    case DOCK_OK:
        return L"成功！";
    case DOCK_FAILED:
        return L"失败！";
    case DOCK_BAD_LENGTH:
        return L"数据中长度不符！";
    case DOCK_BAD_COMMAND:
        return L"数据中命令不符！";
    case DOCK_SEND_FAILED:
        return L"发送串口命令失败！";
    case DOCK_READ_FAILED:
        return L"读取数据发生异常！";
    case DOCK_NO_DATA:
        return L"没有数据可同步！";
    case DOCK_FLASH_MODE_FAILED:
        return L"进入刷机模式失败！";
    case DOCK_WRONG_IMAGE:
        return L"该文件不适用该设备！";
    default:
        // Codes 9 to 16 end here, as does any int outside the enum.
        return L"未知错误！";
    }
}

} // namespace korvi
