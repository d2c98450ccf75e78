// Every text korvi-cli itself writes for people, in Chinese and English: the
// help, the failure lines, the stage and progress words, watch's and the
// archive's messages, the port-access explanations and doctor's findings.
// The tokens scripts read (command and option names, the "result:", "file:",
// "status:" prefixes, JSON keys and event names, doctor's verdict words)
// are not texts of this table and stay as they are in every language.
#pragma once

#include "shell/language.h"

#include <cstddef>
#include <initializer_list>
#include <string>

namespace korvi {

enum class CliTextId {
    // The help
    UsageLine,
    OptionsHeading,
    OptionsList,
    CommandsHeading,
    HelpTail,
    CommandUsage,       // %1 the command's synopsis
    CommandSummaryLine, // %1 the command's summary
    FindSummary,
    FindDetails,
    InfoSummary,
    InfoDetails,
    AddressSummary,
    AddressDetails,
    SetTimeSummary,
    SetTimeDetails,
    SetAlarmsSummary,
    SetAlarmsDetails,
    DownloadSummary,
    DownloadDetails,
    StopSummary,
    StopDetails,
    InitModeSummary,
    InitModeDetails,
    FlashSummary,
    FlashDetails,
    UploadSummary,
    UploadDetails,
    SyncSummary,
    SyncDetails,
    WatchSummary,
    WatchDetails,
    LabelSummary,
    LabelDetails,
    DoctorSummary,
    DoctorDetails,
    ArchiveSummary,
    ArchiveDetails,
    ExportSummary,
    ExportDetails,
    HistorySummary,
    HistoryDetails,
    JsonNotAvailable, // %1 command
    // Failure lines
    FixSeparator,
    RingFix,
    OpenFailed,        // %1 port
    OpenFailedBecause, // %1 port, %2 the system's reason
    OpenFailedFix,     // %1 the line so far
    RingRefused,       // the ring's answers, by dock result
    DockSendFailed,
    RingNoAnswer,
    RingNoFlashMode,
    ImageDoesNotFit,
    FirmwareNotConfirmed,
    RingAnswerGarbled,
    RingFailed, // %1 what went wrong, %2 port, %3 result code, %4 the fix
    FlashFailedFix,
    NoRingAnswered, // %1 port, %2 the fix
    NoDockFound,
    NotSignedIn,
    SessionTokenUnreachable, // %1 the user, %2 why, %3 the uid
    SessionTokenLocked,      // %1 the user, %2 the data folder
    NoAnswer,
    NoDataToUpload,
    SignInRefused,
    ServiceFailed, // %1 server, %2 how (the core's text), %3 the fix
    ServiceTimedOutFix,
    ServiceRedirectFix,
    ServiceStatusFix,
    ServiceUnusableFix,
    ServiceNetworkFix,
    ServiceDidNotAnalyse, // %1 server
    CannotWaitForSignals,
    NotAnAlarm,      // %1 the text given
    StoppedBySignal, // %1 the signal's name
    StoppedOutputClosed,
    FlashFinishedBeforeStop, // %1 the signal's name
    // The data folder, shared with the window and watch
    WaitingForOtherSync,
    OtherSyncTooLong,         // %1 the data folder
    DataFolderNotLockable,    // %1 the data folder, %2 why
    DataFolderNotLockableFix, // %1 the data folder, %2 why, %3 the fix
    OwnedByOtherFix,          // %1 the path, %2 its owner, %3 this user
    DataNotStored,            // %1 the folder, %2 why
    DataNotPutAway,           // %1 why
    DataNotSent,              // %1 why, %2 the fix
    DataNotSentFix,           // %1 the data folder
    // Port access
    PortDenied,         // %1 port, %2 the fix
    PortFixInstallRule, // the udev rule is not installed
    PortFixApplyRule,   // it is, but the port came before it
    PortFixOrJoinGroup, // %1 the rule's fix, %2 the group, %3 the user
    PortBusy,           // %1 port, %2 the holders
    PortHolder,         // %1 pid
    PortHolderNamed,    // %1 pid, %2 its command
    PortHolders,        // %1 the holders
    ListSeparator,
    // The dock's commands
    NoDock,
    StoppedStrayTransfer,
    CheckingMode,
    Repairing,
    InFlashMode,
    WritingBlocks, // %1 block count
    Verifying,
    Restarting,
    ImageNotLoaded,
    ImageUnusable,       // %1 the image's path
    ImageNotApplication, // %1 the image's path
    ImageNoWholeBlock,   // %1 the image's path
    ImageTooLarge,       // %1 the image's path
    FlashNoRing,         // %1 port
    FlashDowngrade,      // %1 the image's version, %2 the ring's
    FlashDockDisconnected,
    FlashRestartedOtherVersion, // %1 the version the ring runs, %2 the image's
    FlashRestartedInBootLoader, // %1 port
    FlashRestartNoVersion,      // %1 port
    // label
    NoRecordFile,
    LabelNoDock,
    LabelPrintFailed,      // %1 printer, %2 why, %3 serial
    LabelRecordNotWritten, // %1 why
    // Progress
    ProgressDownload,
    ProgressUpload,
    ProgressFlash,
    TimeLeft, // %1 m:ss
    // watch
    WatchWaiting,
    WatchDockAt, // %1 port
    WatchNoRing,
    WatchSyncing,
    WatchSynced,
    WatchSyncFailed, // %1 the failure line
    WatchRetrying,
    WatchUploaded,
    WatchNothingLeft,
    WatchUploadFailed, // %1 the failure line
    WatchDockRemoved,
    // archive and export
    OneFile,
    ManyFiles,    // %1 count
    ArchiveEmpty, // %1 the archive folder
    ArchiveTotal, // %1 files, %2 size, %3 the archive folder
    NotADate,     // %1 option, %2 what was given
    Exported,     // %1 zip, %2 files
    NothingToExport,
    NothingToExportDays, // %1 the days asked for
    DaysFromTo,          // %1 from, %2 to
    DaysFrom,            // %1 from
    DaysTo,              // %1 to
    ExportNotWritten,    // %1 why, %2 zip
    // history
    HistoryHeader,
    HistoryEmpty, // %1 the days asked for (DaysFromTo..., or empty)
    HistoryNotSignedIn,
    HistoryUnreadable,    // %1 why
    HistoryUnreadableFix, // %1 why, %2 the fix
    HistoryNotWritten,    // %1 why
    HistoryBusy,          // %1 history.db
    HistoryBroken,        // %1 history.db, %2 SQLite's words
    HistoryNewer,         // %1 what it says
    HistoryChmodFix,      // %1 the file or folder, %2 chmod's mode argument
    HistoryKeptNotice,    // %1 how many summaries wait, %2 why (the core's cause text)
    // doctor: the subjects of its checks
    SubjectDock,
    SubjectPortAccess,
    SubjectPortInUse,
    SubjectUdevRule,
    SubjectUdevRuleApplied,
    SubjectModemManager,
    SubjectSecretService,
    SubjectDataFolder,
    SubjectServer,
    SubjectSeparator,
    // doctor: findings and fixes
    ReloadRules,
    NoDockToCheck,
    DockFoundByUdev, // %1 port
    DockNamed,       // %1 port, %2 where it is named
    NamedByOption,
    NamedBySetting,      // %1 setting.ini's path
    NamedDockMissing,    // %1 where, %2 port
    NamedDockMissingFix, // %1 where
    NoUsbDock,
    NoUsbDockFix,
    PortMissingFix,
    PortOpens, // %1 port and owner
    PortOpensAsRoot,
    PortNotOpen, // %1 port and owner, %2 user, %3 why
    PortHeldBy,  // %1 port, %2 holders
    PortHeldByFix,
    PortUsedByKorvi,   // %1 port, %2 holders
    PortFree,          // %1 port
    HolderPid,         // %1 name, %2 pid
    InstallRule,       // %1 rule file, %2 the reload command
    RuleGivesAccess,   // %1 files
    RuleWithoutAccess, // %1 files
    NoRuleFile,
    MissingMmIgnore,
    MissingUaccess,
    MissingBoth,    // %1 and %2 what is missing
    RuleApplied,    // %1 port
    RuleNotApplied, // %1 port, %2 what is missing
    RunReload,      // %1 the reload command
    NoUsbDockPlugged,
    ModemManagerNotRunning,
    ModemManagerRunning,    // %1 pid
    ModemManagerFix,        // %1 the reload command
    ModemManagerGarbles,    // %1 running, %2 ports
    ModemManagerLeavesDock, // %1 running
    ModemManagerRuleMarks,  // %1 running
    ModemManagerNoRule,     // %1 running
    SecretServiceNoSignIn,
    SecretServiceSignedIn,
    SecretServiceLocked,
    SecretServiceLockedFix,
    SecretServiceUnreachable, // %1 why
    SecretServiceFix,
    FolderWritable,         // %1 folder
    FolderCreatable,        // %1 folder
    FolderNotWritable,      // %1 folder, %2 blocker, %3 why
    FolderNotWritableFix,   // %1 folder, %2 user
    SettingsFilesReadable,  // %1 the data folder
    SettingsFileUnreadable, // %1 the file, %2 why
    SettingsFileFix,        // %1 the file
    ServerDefault,
    ServerFromSetting,   // %1 setting.ini's path
    ServerAnswered,      // %1 server, %2 where from, %3 HTTP status
    ServerNotReachable,  // %1 server, %2 where from, %3 why
    ServerBadAddressFix, // %1 setting.ini's path
    ServerNameFix,       // %1 setting.ini's path
    ServerTlsFix,
    ServerNoAnswerFix,
    ServerOtherFix, // %1 setting.ini's path
    ServerFailingFix,
    ServerRedirectFix, // %1 setting.ini's path
};

// The text in the program's language, as UTF-8.
std::string CliText(CliTextId id);
// The text in a given language.
std::string CliTextIn(CliTextId id, Language language);
// The text with "%1", "%2"... replaced by the arguments, in order.
std::string FormatCliText(CliTextId id, std::initializer_list<std::string> args);
// How many texts the table holds (CliTextId 0 to this, less one).
std::size_t CliTextCount();

} // namespace korvi
