/*
 * Groups neighbouring addresses into runs, reads several runs with one stream call and copies each
 * candidate's bytes out of the shared buffer. Read keeps the batch's pointers in fields that
 * Settle and ReadAlone use, so a reader handles one batch at a time. Settle deals with a run that
 * came back short, and turns to ReadAlone when the stream's answer does not help.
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
    FAddresses = addresses;
    FLen = len;
    FOut = out;
    FGot = got;
    FRuns.clear();
    size_t i = 0;
    while (i < n) {
        const uint64_t start = addresses[i];
        // The remembered hole is consulted only while runs are formed, so one found by Settle
        // takes effect from the next Read on.
        if (Unreadable(start)) {
            got[i++] = 0;
            continue;
        }
        uint64_t end = start + len;
        size_t j = i + 1;
        // With len 4 and addresses 1000, 1010 and 4000, the first two join as [1000, 1014); 4000
        // lies beyond 1014 + 2048 and opens a new run. A smaller address also ends the run,
        // because Settle needs ascending order within it; duplicates may stay.
        while (j < n && addresses[j] >= addresses[j - 1] && addresses[j] <= end + kGap &&
               addresses[j] + len - start <= kMaxSpan && !Unreadable(addresses[j])) {
            end = std::max<uint64_t>(end, addresses[j] + len);
            ++j;
        }
        FRuns.push_back({start, end, i, j});
        i = j;
    }
    size_t r = 0;
    while (r < FRuns.size()) {
        // As many runs as fit one call's bytes, at least one.
        size_t e = r;
        uint64_t bytes = 0;
        FStarts.clear();
        FLengths.clear();
        while (e < FRuns.size() && (e == r || bytes + (FRuns[e].end - FRuns[e].start) <= kCallBytes)) {
            FStarts.push_back(FRuns[e].start);
            FLengths.push_back(FRuns[e].end - FRuns[e].start);
            bytes += FLengths.back();
            ++e;
        }
        // Grown only: a vector grown back would zero what the read then overwrites.
        if (FBuffer.size() < bytes) FBuffer.resize(bytes);
        FDelivered.assign(e - r, 0);
        // Counting at least one run as done keeps the loop moving when the call handles none. Runs
        // beyond `done` are gathered again in the next round.
        const size_t done = std::max<size_t>(
            1, stream.ReadRanges(FStarts.data(), FLengths.data(), e - r, FBuffer.data(), FDelivered.data()));
        const uint8_t* at = FBuffer.data();
        for (size_t k = 0; k < done; ++k) {
            Settle(stream, FRuns[r + k], at, FDelivered[k]);
            at += FLengths[k];
        }
        r += done;
    }
}

void TCandidateReader::Settle(TStream& stream, TRun run, const uint8_t* bytes, int64_t delivered)
{
    const uint64_t len = FLen;
    for (;;) {
        // The first byte the run did not deliver: a candidate's own read stops there too.
        const uint64_t stop = run.start + static_cast<uint64_t>(std::max<int64_t>(delivered, 0));
        size_t c = run.first;
        for (; c < run.last && FAddresses[c] < stop; ++c) {
            const uint64_t a = FAddresses[c];
            // A candidate cut by the stop gets a part: with len 4, address 1008 and stop 1010 it
            // gets 2 bytes.
            const uint64_t take = std::min<uint64_t>(len, stop - a);
            std::memcpy(FOut + c * len, bytes + (a - run.start), take);
            FGot[c] = static_cast<int64_t>(take);
        }
        if (c == run.last) return;
        // The candidates from c on lie behind the stop: where can reading go on?
        uint64_t start = 0;
        uint64_t end = 0;
        const TReadable answer = stream.NextReadable(stop, start, end);
        if (answer == TReadable::Nothing) {
            FHoleStart = stop;
            FHoleEnd = UINT64_MAX;
            for (; c < run.last; ++c) FGot[c] = 0;
            return;
        }
        // A candidate at run.start lying behind the stop means that nothing was delivered. Reading
        // the same range again would gain nothing and could loop forever.
        if (answer == TReadable::Unknown || (start <= stop && FAddresses[c] == run.start)) {
            // The stream cannot tell, or says a place is readable that a read just failed at.
            ReadAlone(stream, c, run.last);
            return;
        }
        if (start > stop) {
            // One hole is kept; a new one replaces the last.
            FHoleStart = stop;
            FHoleEnd = start;
            for (; c < run.last && FAddresses[c] < start; ++c) FGot[c] = 0;
            if (c == run.last) return;
        }
        // The rest of the run from its next candidate, read again.
        run.start = FAddresses[c];
        run.first = c;
        const uint64_t length = run.end - run.start;
        if (FAgain.size() < length) FAgain.resize(length);
        stream.ReadRanges(&run.start, &length, 1, FAgain.data(), &delivered);
        bytes = FAgain.data();
    }
}

void TCandidateReader::ReadAlone(TStream& stream, size_t first, size_t last)
{
    const size_t n = last - first;
    // ReadPieces fills scratch arrays numbered from 0, which are then copied to the candidates'
    // own places.
    FAloneAddresses.assign(FAddresses + first, FAddresses + last);
    FAloneBytes.resize(n * FLen);
    FAloneGot.resize(n);
    stream.ReadPieces(FAloneAddresses.data(), static_cast<int64_t>(n), static_cast<int64_t>(FLen), FAloneBytes.data(),
                      FAloneGot.data());
    for (size_t k = 0; k < n; ++k) {
        std::memcpy(FOut + (first + k) * FLen, FAloneBytes.data() + k * FLen, FLen);
        FGot[first + k] = FAloneGot[k];
    }
}
