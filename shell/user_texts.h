// Every text the user reads that the program itself writes (rather than a
// layout or the service): the sync's status and result texts, the dock's
// result codes, the dock status line, the sign-in notice, the ring
// initialisation texts. The core speaks in codes and stages; the window and
// korvi-cli turn them into words here, so a second language is one more
// column of this table.
#pragma once

#include "shell/language.h"

#include <initializer_list>
#include <string>

namespace korvi {

enum class TextId {
    // Dock results
    DockOpenFailed,
    DockOk,
    DockFailed,
    DockBadLength,
    DockBadCommand,
    DockSendFailed,
    DockReadFailed,
    DockNoData,
    DockFlashModeFailed,
    DockWrongImage,
    DockUnknownError,
    // The sync
    SyncingTime,
    TimeSynced,
    SyncingAlarms,
    AlarmsSynced,
    AlarmsNotSynced, // %1 the numbers of the stored alarms that cannot be read
    SyncingData,
    DataSynced,
    DataSyncFailed, // %1 result text, %2 code
    NoDataToAnalyse,
    Analysing,
    AnalysisSucceeded,
    AnalysisFailed,
    SyncingDataFile,       // %1 the file's place in the sync
    DataPulled,            // %1 files, %2 their size
    DataNotStored,         // %1 folder, %2 why
    WaitingForOtherSync,   // another program holds the data folder
    OtherSyncTooLong,      // it held it for longer than the sync waits
    DataFolderNotLockable, // %1 folder, %2 why
    DataNotPutAway,        // %1 why: analysed, but the files could not be archived or deleted
    RingKeepsOffering,     // the ring sent a file again that it was told is stored
    FilesRemainOnRing,     // %1 files pulled: the sync stopped, more wait on the ring
    WaitingForDock,        // %1 who holds the dock's port
    DockHeldTooLong,       // %1 who holds it: the job gave up waiting
    RingInBootLoader,      // the ring answers as its boot loader: an update to repeat
    RepliesReadElsewhere,  // %1 other programs with the port open: they may read the replies
    PortHolderProcess,     // %1 pid
    PortHolderNamed,       // %1 pid, %2 its command
    PortHolderSeparator,
    DataNotSent, // %1 why: a data file could not be read, or the archive not written
    SyncButton,
    CancelButton,
    NotSignedIn,
    // The dock status line
    ConnectDock,
    DockConnected, // %1 device name
    NoDeviceName,
    DockPortDenied,            // the dock is there, its port not this user's
    DockPortBusy,              // the dock is there, another program holds its port
    DockHeldByKorviCli,        // korvi-cli (watch, or one of its commands) has the dock
    DockHeldByProgram,         // %1 who (not korvi) holds the dock's port
    DockRingInBootLoader,      // the status line: the ring waits in its boot loader
    DockPortDeniedHelp,        // %1 port, %2 the port's group
    DockPortDeniedHelpNoGroup, // %1 port
    DockPortBusyHelp,          // %1 port
    DockPortBusyHelpNamed,     // %1 port, %2 who holds it
    // Ring initialisation
    InitWarning,
    InitFirmwareTooOld,
    InitRingNotDocked,
    InitStarted,
    // Account types
    AccountWeixin,
    AccountQq,
    AccountWeibo,
    AccountMobile,
    AccountUnknown,
    // Home cells before any reply
    CellStepsTitle,
    CellStepsDescription,
    CellStepsUnit,
    CellWaterTitle,
    CellWaterDescription,
    CellHeartTitle,
    CellHeartDescription,
    CellSleepTitle,
    CellSleepDescription,
    CellSleepUnit,
    CellMoodTitle,
    CellMoodDescription,
    CellMoodValue,
    // Message dialog
    MessageCaption,
    ContinueButton,
    // Sign-in
    LoginFailed,
    SignInNotRemembered,
    KeyringLocked,
    // Web pages
    WebPagesUnavailable, // %1 why
    // Serial-number labels
    LabelCounterOutOfRange,
    LabelPrinted,     // %1 serial
    LabelPrintFailed, // %1 serial, %2 why
    LabelRecordNotWritten,
    LabelBusy,
    LabelFolderUnusable, // %1 why
    LabelSaveTitle,
    LabelFileFilter,
    // Firmware update
    FirmwareTitle,
    FirmwareCurrentVersion,
    FirmwareLatestVersion,
    FirmwareTargetVersion,
    FirmwareChecking,
    FirmwareNoInfo,
    FirmwareUpdateOffered, // %1 version
    FirmwareUpToDate,      // %1 version
    FirmwareUnknown,
    FirmwareRingNotDocked,
    FirmwareConfirmOlder, // %1 the ring's version, %2 the image's: a downgrade
    FirmwareConfirm,      // %1 version
    FirmwareDownloading,
    FirmwareDownloadProgress, // %1 KB received, %2 KB in all
    FirmwareCheckingRom,
    FirmwareRomChecked,
    FirmwareRomCheckFailed,
    FirmwareWrongImageKind,
    FirmwareWrongRomVersion,
    FirmwarePutRingInDock,
    FirmwareEnteringFlashMode,
    FirmwareFlashing,
    FirmwareVerifying,
    FirmwareRestarting,
    FirmwareSucceeded,
    FirmwareBootLoader,
    FirmwareWrongFile,
    FirmwareDoNotClose,
    FirmwareRepairOffered,
    FirmwareFileFilter,
    // A failed update: the step, the result and what to do next
    FirmwareUpdateFailed, // %1 the step, %2 the result code, %3 why, %4 what to do
    FirmwareStepEnteringFlashMode,
    FirmwareStepWritingBlock, // %1 the block, %2 blocks in all
    FirmwareStepVerifying,
    FirmwareStepRestarting,
    FirmwareRestartedOtherVersion, // %1 the version the ring runs, %2 the image's
    FirmwareRestartedInFlashMode,
    FirmwareRestartNoVersion,
    FirmwareNotConfirmed,
    FirmwareFixRunAgain,
    FirmwareDockDisconnected,
    // The Setting page: an alarm's switch says its state
    AlarmSwitchOn,
    AlarmSwitchOff,
    // The Setting page: stored values that cannot be read
    AlarmUnreadable,        // %1 the alarm's number
    ProfileValueUnreadable, // %1 the value's name (one of the four below)
    ProfileHeightName,
    ProfileWeightName,
    ProfileBirthYearName,
    ProfileGenderName,
    ProfileNotSent,
    // korvi --help
    AppHelp,
    SettingsUnreadable,      // %1 the file, %2 why
    SettingsUnreadableOwned, // %1 the file, %2 why, %3 the path another user owns, %4 that user
    AnotherKorviNotAnswering,
    // The history page
    HistoryAverage, // %1 the average with its unit
    HistoryNoData,
    HistoryDaySaid, // %1 the date, %2 the value with its unit (or HistoryNoValue)
    HistoryNoValue,
    HistorySteps, // %1 a number of steps
    HistoryHeart, // %1 beats per minute
    HistorySleep, // %1 hours
    HistoryWater, // %1 percent
    HistoryDateColumn,
    HistoryExportTitle,
    HistoryFileFilter,
    HistoryExported,    // %1 days, %2 the file
    HistoryNotExported, // %1 the file, %2 why
    HistoryNothingToExport,
    HistoryUnreadable, // %1 why
    // A summary the history could not take now: kept, written later
    SummaryNotRecorded,   // %1 the cause (one below), %2 how many are kept
    HistoryCauseBusy,     // %1 history.db
    HistoryCauseBroken,   // %1 history.db, %2 SQLite's words
    HistoryCauseNewer,    // %1 history.db
    HistoryCauseReadOnly, // %1 the file or folder, %2 its owner, %3 its mode
    HistoryCauseNoAccess, // %1 the file or folder, %2 its owner, %3 its mode
    HistoryCauseOther,    // %1 what failed, in SQLite's or the system's words
    // The service's failures, by what they are (cloud/net_failure.h)
    NetTimedOut,
    NetRedirectRefused,
    NetHttpStatus, // %1 the HTTP status
    NetUnusableReply,
    NetCannotConnect,
    NetHostNotFound,
    NetSecureFailed,
    NetBadAddress,
    NetOtherFailure,       // %1 libcurl's words
    AnalysisFailedBecause, // %1 the service's failure
    HomeNotFetched,        // %1 the service's failure
    FirmwareInfoFailed,    // %1 the service's failure
    FirmwareInfoNotOnService,
    FirmwarePackageFailed, // %1 the service's failure
    FirmwarePackageNotOnService,
    // The last sync, in sight until the next one ends
    LastSyncSucceeded,  // %1 when
    LastSyncFailed,     // %1 when, %2 why
    LastSyncCancelled,  // %1 when
    LastSyncToday,      // %1 hours:minutes
    LastSyncYesterday,  // %1 hours:minutes
    LastSyncDate,       // %1 month, %2 day, %3 hours:minutes
    LastSyncDateOfYear, // %1 year, %2 month, %3 day, %4 hours:minutes
    // Not a text: the number of texts. New texts go above.
    Count,
};

// The text in the program's language.
std::wstring Text(TextId id);
// The text in the given language.
std::wstring TextIn(TextId id, Language language);
// The text with "%1", "%2"... replaced by the arguments, in order.
std::wstring FormatText(TextId id, std::initializer_list<std::wstring> args);

// The text of a dock result code; "未知错误！" for every code without one.
std::wstring FormatDockResult(int code);
// "<result text>--(<code>)", as the sync's error lines carry a result.
std::wstring DockResultWithCode(int code);

} // namespace korvi
