/*
 * Turns an update's result, or the outcome of a failed request, into a text for the user. An
 * update result goes through NextStepAfter first: three of its answers have a text of their own,
 * and the rest share one sentence made of the step, the numeric code, the reason and the advice to
 * run again. Failed requests split into HTTP status 404 and everything else.
 */
#include "mainwnd/firmware_failure_text.h"

#include "dock/dock_result.h"
#include "shell/user_texts.h"

namespace korvi {

namespace {

std::wstring StepText(const FirmwareUpdateResult& result) {
    switch (result.failedAt) {
    case FirmwareStage::Writing:
        return FormatText(TextId::FirmwareStepWritingBlock, {std::to_wstring(result.failedBlock),
                                                             std::to_wstring(result.blockCount)});
    case FirmwareStage::Verifying:
        return Text(TextId::FirmwareStepVerifying);
    case FirmwareStage::Restarting:
        return Text(TextId::FirmwareStepRestarting);
    default: // the mode query, the switch, the boot loader's first answer
        return Text(TextId::FirmwareStepEnteringFlashMode);
    }
}

// The ring's own words where it said why, else the result's text.
std::wstring WhyText(const FirmwareUpdateResult& result) {
    // The restart check comes before the code: when it names one of these three outcomes, the code
    // is not put into words here, though the full sentence still carries its number.
    switch (result.restartCheck) {
    case RestartCheck::OtherVersion:
        // Both versions lose their lowest bit for display: raw 21 against 24 reads as 10 against
        // 12.
        return FormatText(TextId::FirmwareRestartedOtherVersion,
                          {std::to_wstring(result.restartedVersion >> 1),
                           std::to_wstring(result.imageVersion >> 1)});
    case RestartCheck::BootLoader:
        return Text(TextId::FirmwareRestartedInFlashMode);
    case RestartCheck::NoAnswer:
        return Text(TextId::FirmwareRestartNoVersion);
    default:
        break;
    }
    // These three codes share one text, so only the number in the sentence tells them apart.
    if (result.code == DOCK_VERIFY_FAILED || result.code == DOCK_VERIFY_RESPONSE_1 ||
        result.code == DOCK_VERIFY_RESPONSE_2)
        return Text(TextId::FirmwareNotConfirmed);
    std::wstring text = FormatDockResult(result.code);
    // Inside the sentence, without the exclamation a result stands with alone.
    while (!text.empty() && (text.back() == L'！' || text.back() == L'!'))
        text.pop_back();
    // A text made only of such marks comes back empty; the loop's empty test keeps back() from
    // being called then.
    return text;
}

} // namespace

std::wstring FirmwareFailureText(const FirmwareUpdateResult& result) {
    switch (NextStepAfter(result)) {
    case FirmwareNextStep::PutRingInDock:
        return Text(TextId::FirmwarePutRingInDock);
    case FirmwareNextStep::ReplugAndRun:
        return Text(TextId::FirmwareDockDisconnected);
    case FirmwareNextStep::OtherImage:
        return Text(TextId::FirmwareWrongImageKind);
    default:
        break;
    }
    return FormatText(TextId::FirmwareUpdateFailed,
                      {StepText(result), std::to_wstring(result.code), WhyText(result),
                       Text(TextId::FirmwareFixRunAgain)});
}

std::wstring RomInfoFailureText(const NetOutcome& why) {
    // The status counts only when the failure is an HTTP one; for other kinds it is not looked at.
    if (why.failure == NetFailure::HttpStatus && why.status == 404)
        return Text(TextId::FirmwareInfoNotOnService);
    return FormatText(TextId::FirmwareInfoFailed, {NetFailureText(why)});
}

std::wstring RomPackageFailureText(const NetOutcome& why) {
    if (why.failure == NetFailure::HttpStatus && why.status == 404)
        return Text(TextId::FirmwarePackageNotOnService);
    return FormatText(TextId::FirmwarePackageFailed, {NetFailureText(why)});
}

} // namespace korvi
