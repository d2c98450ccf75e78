#include "sync/sync_report.h"

#include "shell/user_texts.h"

namespace korvi {

std::wstring SyncStatusText(const SyncStatus& status) {
    switch (status.stage) {
    case SyncStage::SyncingTime:
        return Text(TextId::SyncingTime);
    case SyncStage::SyncingAlarms:
        return Text(TextId::SyncingAlarms);
    case SyncStage::SyncingData:
        return Text(TextId::SyncingData);
    case SyncStage::DataFailed:
        return FormatText(TextId::DataSyncFailed,
                          {FormatDockResult(status.code), std::to_wstring(status.code)});
    case SyncStage::NoDataToAnalyse:
        return Text(TextId::NoDataToAnalyse);
    case SyncStage::Analysing:
        return Text(TextId::Analysing);
    case SyncStage::Analysed:
        return Text(TextId::AnalysisSucceeded);
    case SyncStage::AnalysisFailed:
        return Text(TextId::AnalysisFailed);
    }
    return {};
}

} // namespace korvi
