// The ring's boot loader: it answers the device-info query with its own
// mode tag, takes an image block by block, checks it and restarts into the
// application. It knows nothing of the application's requests.
#include "tools/ringsim/bytes.h"
#include "tools/ringsim/ring_model.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace ringsim {

size_t Ring::DeclaredBytes() const {
    return descriptor_.size() == 8 ? size_t{U16(descriptor_.data() + 2)} * 4 : 0;
}

bool Ring::ImageComplete() const {
    if (descriptor_.size() != 8) return false;
    if (blocks_.size() != (size_t{U16(descriptor_.data() + 2)} + 15) / 16) return false;
    // What follows the declared words in the last block is erased flash.
    return std::all_of(flashImage_.begin() + static_cast<long>(DeclaredBytes()), flashImage_.end(),
                       [](uint8_t b) { return b == 0xFF; });
}

void Ring::SaveFlashedImage() const {
    if (o_.flashOut.empty()) return;
    // Whole or not at all: a reader that sees the file sees the image.
    const std::string part = o_.flashOut + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        // The declared words: the padding of a last part block is not the image's.
        out.write(reinterpret_cast<const char*>(flashImage_.data()),
                  static_cast<std::streamsize>(std::min(flashImage_.size(), DeclaredBytes())));
    }
    std::rename(part.c_str(), o_.flashOut.c_str());
}

void Ring::HandleBootLoader(uint8_t op, const uint8_t* payload, uint8_t len, Clock::time_point now,
                            bool quiet, const std::vector<uint8_t>& info) {
    switch (op) {
    case 0x01:
        if (!quiet) Reply(op, 0, info, now);
        break;
    case 0x02:
        descriptor_.assign(payload, payload + len);
        blocks_.clear();
        // Every declared word, in whole blocks: a last part block is padded.
        flashImage_.assign(len >= 4 ? (size_t{U16(payload + 2)} + 15) / 16 * 64 : 0, 0);
        break;
    case 0x03:
        if (len == 66) {
            size_t index = U16(payload);
            if ((index + 1) * 64 <= flashImage_.size()) {
                std::copy(payload + 2, payload + 66, flashImage_.begin() + index * 64);
                blocks_.insert(static_cast<int>(index));
            }
        }
        if (++blockFrames_ == o_.hangupAfterBlocks) hangup_ = true;
        break;
    case 0x04:
        ++enterFlash_; // counted, but the boot loader does not know it
        break;
    case 0x0F: {
        ++verifies_;
        int response = o_.verifyResponse >= 0 ? o_.verifyResponse : ImageComplete() ? 0 : 1;
        if (quiet) {
            SaveFlashedImage();
            break;
        }
        const auto at = now + std::chrono::milliseconds(o_.verifyDelayMs);
        Reply(0x0F, static_cast<uint8_t>(response), {}, at);
        // Saved once the answer is out: a busy disk must not delay it.
        Queue({}, at, false, [this] { SaveFlashedImage(); });
        break;
    }
    case 0x10:
        Restart(now, quiet);
        break;
    default:
        break; // the boot loader knows nothing else
    }
}

void Ring::Restart(Clock::time_point now, bool quiet) {
    ++restarts_;
    const std::vector<uint8_t> tag(o_.restartTag.begin(), o_.restartTag.end());
    // An image that did not take leaves the application the ring had.
    const uint16_t newVersion =
        descriptor_.size() == 8 && !o_.restartOldVersion ? U16(descriptor_.data()) : o_.version;
    auto run = [this, newVersion] {
        o_.mode = 'B';
        o_.version = newVersion;
        WriteState();
    };
    const bool announces = !quiet && !o_.noAnnouncement;
    if (o_.announceWithAck && announces && !o_.stuckInBootLoader) {
        // The application is up before the acknowledgement has left: both,
        // and the 0 between them, in one write.
        std::vector<uint8_t> both{kHeader, 0x10, 0, 4, 'A', 'A', 'A', 'A'};
        if (o_.leadingZero) both.push_back(0x00);
        both.insert(both.end(), {kHeader, 0x10, 0, static_cast<uint8_t>(tag.size())});
        both.insert(both.end(), tag.begin(), tag.end());
        Queue(std::move(both), now, false, run);
        return;
    }
    if (!quiet) Reply(0x10, 0, {'A', 'A', 'A', 'A'}, now);
    if (o_.stuckInBootLoader) return; // acknowledged, and nothing more
    // The new application starts and, unless it is a silent one, announces
    // itself.
    const auto at = now + std::chrono::milliseconds(o_.restartDelayMs);
    Queue({}, at, false, run);
    if (o_.noAnnouncement) return;
    if (o_.leadingZero) Queue({0x00}, at, false);
    if (!quiet) Reply(0x10, 0, tag, at);
}

} // namespace ringsim
