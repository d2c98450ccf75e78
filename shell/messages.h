// The program's private window messages (WM_APP + offset) and task ids.
// Background work reports to windows with these through MessageTarget.
#pragma once

namespace korvi {

enum : unsigned {
    WM_SYNC_STATUS_TEXT = 32968, // wParam: static wide text
    WM_SYNC_PROGRESS = 32969,    // wParam: bytes received, lParam: expected
    WM_LOG_TEXT = 32970,         // wParam: static wide text
    WM_SYNC_FINISHED = 32971,
    WM_LOG_STRING = 32972,         // payload: std::wstring
    WM_SYNC_STATUS_STRING = 32973, // payload: std::wstring
    WM_TASK_DOWNLOADED = 32974,    // wParam: task id, lParam: 0 stored, 1 HTTP, 2 type
    WM_OPEN_WEB_PAGE = 32975,
    WM_TOKEN_INVALID = 32978,
    WM_TASK_PARSED = 32979,      // wParam: task id, payload: HomeReply
    WM_TASK_READ_FAILED = 32980, // wParam: task id, lParam: 1 cannot open, 2 empty
    WM_REQUEST_HOME = 32981,
    WM_REQUEST_USER_PROFILE = 32982,
    WM_LOGIN_REPLY = 32983,
    WM_DOWNLOAD_PROGRESS = 32984, // sent; wParam: task id, lParam: bytes received
    WM_DOWNLOAD_SIZE = 32985,     // sent; wParam: task id, lParam: length or -1
};

enum : int {
    TASK_HEAD_IMAGE = 302,
    TASK_HOME = 303,
    TASK_USER_PROFILE = 304,
    TASK_SAVE_PROFILE = 305,
    TASK_ROM_FILE = 306,
    TASK_ROM_INFO = 307,
};

} // namespace korvi
