/*
 * Groups neighbouring addresses into spans, reads each span with one ReadAt and copies the covered
 * candidates out of it. Indices that stand alone, or that a span read does not fully cover,
 * collect in FLoose and go to ReadPieces as one batch at the end. The member vectors are scratch
 * space reused between calls, so one object serves one Read at a time.
 */
#include "search/CandidateReader.h"

#include <algorithm>
#include <cstring>

void TCandidateReader::Read(TStream& stream, const uint64_t* addresses, size_t n, size_t len, uint8_t* out,
                            int64_t* got)
{
    if (!stream.CanReadAt()) {
        stream.ReadPieces(addresses, static_cast<int64_t>(n), static_cast<int64_t>(len), out, got);
        return;
    }
    FLoose.clear();
    size_t i = 0;
    while (i < n) {
        const uint64_t start = addresses[i];
        uint64_t end = start + len;
        size_t j = i + 1;
        // The order test keeps addresses[j] - start from wrapping. With len 4, addresses 100, 200
        // and 5000 give a span from 100 to 204; 5000 lies beyond 204 + 2048 and starts a new
        // group.
        while (j < n && addresses[j] >= addresses[j - 1] && addresses[j] <= end + kGap &&
               addresses[j] + len - start <= kMaxSpan) {
            end = std::max<uint64_t>(end, addresses[j] + len);
            ++j;
        }
        if (j - i == 1) {
            FLoose.push_back(i++);
            continue;
        }
        FSpan.resize(end - start);
        const int64_t spanGot = stream.ReadAt(start, FSpan.data(), static_cast<int64_t>(end - start));
        for (; i < j; ++i) {
            const uint64_t within = addresses[i] - start;
            // A negative result has to be ruled out before the cast, which would turn it into a
            // huge length.
            if (spanGot >= 0 && within + len <= static_cast<uint64_t>(spanGot)) {
                std::memcpy(out + i * len, FSpan.data() + within, len);
                got[i] = static_cast<int64_t>(len);
            } else {
                FLoose.push_back(i);  // behind an unreadable page: read it alone
            }
        }
    }
    if (FLoose.empty()) return;
    FAddresses.resize(FLoose.size());
    FBytes.resize(FLoose.size() * len);
    FGot.resize(FLoose.size());
    for (size_t k = 0; k < FLoose.size(); ++k) FAddresses[k] = addresses[FLoose[k]];
    stream.ReadPieces(FAddresses.data(), static_cast<int64_t>(FLoose.size()), static_cast<int64_t>(len), FBytes.data(),
                      FGot.data());
    for (size_t k = 0; k < FLoose.size(); ++k) {
        std::memcpy(out + FLoose[k] * len, FBytes.data() + k * len, len);
        got[FLoose[k]] = FGot[k];
    }
}
