/*
 * Converts the tables of a 'stbl' into runs of samples and back, appends samples, and answers
 * lookups by sample number, time and sync state. BuildSampleTable fills times and sizes first,
 * because the byte length of a chunk is worked out from the sizes, then chunks, sync stretches and
 * composition offsets. AppendSamples extends the same runs at their ends. The lookups are binary
 * searches, so runs have to stay sorted and, for times, sizes and chunks, free of gaps. The totals
 * sampleCount, totalDuration and totalBytes tell where the next run starts and move in step with
 * the runs.
 */
#include "moviefile/sample_table.h"

#include <algorithm>

namespace qtmoviefile {

// The run holding `sample`: the last one starting at or before it.
template <typename Run>
static typename std::vector<Run>::const_iterator RunOf(const std::vector<Run> &runs, uint32_t sample) {
    // With runs starting at 0, 10 and 25, sample 12 finds 25 as the first start beyond it and
    // steps back to 10. An empty chunk shares its firstSample with the chunk after it, and taking
    // the last match passes over the empty one.
    auto it = std::upper_bound(runs.begin(), runs.end(), sample,
                               [](uint32_t s, const Run &run) { return s < run.firstSample; });
    // The callers dereference the result unchecked, so they first make sure that the sample is
    // below sampleCount.
    return it == runs.begin() ? runs.end() : it - 1;
}

// Bytes of the samples before `sample`, counted within the media and not a file offset. A run with
// firstSample 10, firstByte 4000 and size 100 puts sample 13 at 4000 + 3 * 100 = 4300.
static uint64_t BytePosition(const SampleTable &table, uint32_t sample) {
    // One past the last sample is a valid argument: differences of two positions use it as an
    // exclusive end.
    if (sample >= table.sampleCount)
        return table.totalBytes;
    const SizeRun &run = *RunOf(table.sizes, sample);
    return run.firstByte + uint64_t(sample - run.firstSample) * run.size;
}

// Media durations stay far below the 64-bit limit, so sums of times never overflow.
constexpr int64_t maxTotalDuration = INT64_MAX / 4;

static void AddDuration(SampleTable &table, uint32_t count, uint32_t duration) {
    uint64_t span = uint64_t(count) * duration;
    // The product of two 32-bit values fits in 64 unsigned bits. Testing it against the limit
    // first makes the cast to int64_t valid and keeps the subtraction from going negative.
    if (span > uint64_t(maxTotalDuration) || table.totalDuration > maxTotalDuration - int64_t(span))
        throw FormatError("media duration is too long");
    table.totalDuration += int64_t(span);
}

static void PushTime(SampleTable &table, uint32_t sample, uint32_t count, uint32_t duration) {
    int64_t firstTime = table.totalDuration;
    AddDuration(table, count, duration);  // throws before anything changes
    if (!table.times.empty() && table.times.back().duration == duration &&
        table.times.back().firstSample + table.times.back().count == sample &&
        uint64_t(table.times.back().count) + count <= UINT32_MAX) {
        table.times.back().count += count;
    } else {
        table.times.push_back({sample, count, duration, firstTime});
    }
}

static void PushSize(SampleTable &table, uint32_t sample, uint32_t count, uint32_t size) {
    if (!table.sizes.empty() && table.sizes.back().size == size &&
        uint64_t(table.sizes.back().count) + count <= UINT32_MAX) {
        table.sizes.back().count += count;
    } else {
        // totalBytes does not include these samples yet, which makes it the firstByte of the new
        // run; the addition below has to come after.
        table.sizes.push_back({sample, count, size, table.totalBytes});
    }
    table.totalBytes += uint64_t(count) * size;
}

static void PushSync(SampleTable &table, uint32_t first, uint32_t count) {
    // Adjoining stretches are merged, so a table where all samples are sync stays a single range,
    // the form AllSync looks for.
    if (!table.sync.empty() && table.sync.back().first + table.sync.back().count == first)
        table.sync.back().count += count;
    else
        table.sync.push_back({first, count});
}

static void PushComposition(SampleTable &table, uint32_t sample, uint32_t count, int32_t offset) {
    if (!table.composition.empty() && table.composition.back().offset == offset)
        table.composition.back().count += count;
    else
        table.composition.push_back({sample, count, offset});
}

SampleTable BuildSampleTable(const SampleTableAtoms &atoms, size_t descriptionCount) {
    SampleTable table;
    // The values go by position, in the order TableTrailing declares its fields. They share one
    // type, so a swapped pair would still compile.
    table.trailing = {atoms.stts.trailing,
                      atoms.ctts ? atoms.ctts->trailing : Bytes{},
                      atoms.stss ? atoms.stss->trailing : Bytes{},
                      atoms.stsc.trailing,
                      atoms.stsz.trailing,
                      atoms.chunkOffsets.trailing};
    uint64_t timed = 0;
    for (const TimeToSampleEntry &entry : atoms.stts.entries) {
        if (entry.count == 0)
            continue;
        if (timed + entry.count > UINT32_MAX)
            throw FormatError("stts: more than 2^32 samples");
        // stts runs are kept as written, so a table read and written back is unchanged.
        table.times.push_back({uint32_t(timed), entry.count, entry.duration, table.totalDuration});
        AddDuration(table, entry.count, entry.duration);
        timed += entry.count;
    }

    const SampleSizes &stsz = atoms.stsz;
    // A uniform size of 0 means that the sizes are listed; the length of the list is then the
    // count, and stsz.count is not consulted.
    uint32_t count = stsz.uniformSize != 0 ? stsz.count : uint32_t(stsz.sizes.size());
    if (timed != count)
        throw FormatError("sample tables disagree: stts has " + std::to_string(timed) + " samples, stsz " +
                          std::to_string(count));
    // Has to be set, like the sizes below, before the chunks are built: BytePosition reads both.
    table.sampleCount = count;
    if (stsz.uniformSize != 0) {
        if (count != 0)
            PushSize(table, 0, count, stsz.uniformSize);
    } else {
        table.perSampleSizes = true;
        for (uint32_t i = 0; i < count; ++i)
            PushSize(table, i, 1, stsz.sizes[i]);
    }

    const std::vector<uint64_t> &offsets = atoms.chunkOffsets.offsets;
    const std::vector<SampleToChunkEntry> &map = atoms.stsc.entries;
    if (!offsets.empty() && (map.empty() || map[0].firstChunk != 1))
        throw FormatError("stsc does not start at chunk 1");
    uint64_t mapped = 0;
    for (size_t i = 0; i < map.size(); ++i) {
        const SampleToChunkEntry &entry = map[i];
        if (entry.firstChunk == 0 || entry.firstChunk > offsets.size())
            throw FormatError("stsc refers to chunk " + std::to_string(entry.firstChunk) + " of " +
                              std::to_string(offsets.size()));
        if (entry.description == 0 || entry.description > descriptionCount)
            throw FormatError("stsc refers to sample description " + std::to_string(entry.description) + " of " +
                              std::to_string(descriptionCount));
        // Exclusive end of the chunks this entry describes. With 5 chunks and entries starting at
        // 1 and 4, the first covers chunks 1 to 3 and the second 4 and 5, its end being 5 + 1.
        uint64_t end = i + 1 < map.size() ? map[i + 1].firstChunk : offsets.size() + 1;
        if (end <= entry.firstChunk || end > offsets.size() + 1)
            throw FormatError("stsc chunks are not ascending within the chunk count");
        for (uint64_t chunk = entry.firstChunk; chunk < end; ++chunk) {
            // Checked before the casts below, so that `mapped` stays within the count and fits 32
            // bits.
            if (mapped + entry.samplesPerChunk > count)
                throw FormatError("sample tables disagree: chunks hold more than the " + std::to_string(count) +
                                  " samples");
            uint32_t first = uint32_t(mapped);
            mapped += entry.samplesPerChunk;
            uint64_t bytes = BytePosition(table, uint32_t(mapped)) - BytePosition(table, first);
            table.chunks.push_back({offsets[chunk - 1], bytes, first, entry.samplesPerChunk, entry.description});
        }
    }
    // With the check inside the loop, this gives every sample a chunk, which SampleInfoAt relies
    // on.
    if (mapped != count)
        throw FormatError("sample tables disagree: chunks hold " + std::to_string(mapped) + " of " +
                          std::to_string(count) + " samples");

    if (atoms.stss) {
        table.keepSyncTable = true;
        // SyncFrom needs ascending, disjoint stretches, so the numbers are sorted and freed of
        // duplicates first. The numbers 7, 1, 2, 2 become the 0-based stretches {0, 2} and {6, 1}.
        std::vector<uint32_t> numbers = atoms.stss->numbers;
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        for (uint32_t number : numbers) {
            if (number == 0 || number > count)
                throw FormatError("stss names sample " + std::to_string(number) + " of " + std::to_string(count));
            PushSync(table, number - 1, 1);
        }
    } else if (count != 0) {
        // Without 'stss' all samples are sync. An 'stss' that is present but empty leaves `sync`
        // empty, so that none is.
        table.sync.push_back({0, count});
    }

    if (atoms.ctts) {
        table.compositionVersion = atoms.ctts->version;
        uint64_t covered = 0;
        for (const CompositionOffsetEntry &entry : atoms.ctts->entries) {
            if (entry.count == 0)
                continue;
            if (covered + entry.count > count)
                throw FormatError("ctts covers more than the " + std::to_string(count) + " samples");
            table.composition.push_back({uint32_t(covered), entry.count, entry.offset});
            covered += entry.count;
        }
        // A 'ctts' that stops early is filled up with offset 0, so that lookups past its written
        // entries still find a run of their own.
        if (covered < count)
            PushComposition(table, uint32_t(covered), uint32_t(count - covered), 0);
    }
    return table;
}

static bool AllSync(const SampleTable &table) {
    return table.sampleCount == 0 ||
           (table.sync.size() == 1 && table.sync[0].first == 0 && table.sync[0].count == table.sampleCount);
}

SampleTableAtoms SampleTableAtomsOf(const SampleTable &table) {
    SampleTableAtoms atoms;
    atoms.stts.trailing = table.trailing.stts;
    atoms.stsc.trailing = table.trailing.stsc;
    atoms.stsz.trailing = table.trailing.stsz;
    atoms.chunkOffsets.trailing = table.trailing.chunkOffsets;
    for (const TimeRun &run : table.times)
        atoms.stts.entries.push_back({run.count, run.duration});
    if (!table.composition.empty()) {
        CompositionOffsets ctts;
        ctts.version = table.compositionVersion;
        ctts.trailing = table.trailing.ctts;
        for (const CompositionRun &run : table.composition)
            ctts.entries.push_back({run.count, run.offset});
        atoms.ctts = std::move(ctts);
    }
    if (table.keepSyncTable || !AllSync(table)) {
        SyncSamples stss;
        stss.trailing = table.trailing.stss;
        for (const SampleRange &range : table.sync)
            for (uint32_t i = 0; i < range.count; ++i)
                stss.numbers.push_back(range.first + i + 1);
        atoms.stss = std::move(stss);
    }
    for (const Chunk &chunk : table.chunks) {
        std::vector<SampleToChunkEntry> &map = atoms.stsc.entries;
        // A new entry is needed only where the samples per chunk or the description change: chunks
        // of 10, 10 and 4 samples with one description give entries at chunks 1 and 3. The chunk
        // number is the count of offsets so far plus one, so the offset is pushed afterwards.
        if (map.empty() || map.back().samplesPerChunk != chunk.sampleCount ||
            map.back().description != chunk.description)
            map.push_back({uint32_t(atoms.chunkOffsets.offsets.size() + 1), chunk.sampleCount, chunk.description});
        atoms.chunkOffsets.offsets.push_back(chunk.offset);
    }
    // A uniform size of 0 marks the list form, so samples of size 0 have to be listed even when
    // they are all alike.
    bool uniform = !table.perSampleSizes && table.sizes.size() == 1 && table.sizes[0].size != 0;
    if (uniform) {
        atoms.stsz.uniformSize = table.sizes[0].size;
        atoms.stsz.count = table.sampleCount;
    } else {
        atoms.stsz.sizes.reserve(table.sampleCount);
        for (const SizeRun &run : table.sizes)
            atoms.stsz.sizes.insert(atoms.stsz.sizes.end(), run.count, run.size);
        atoms.stsz.count = table.sampleCount;
    }
    return atoms;
}

void AppendSample(SampleTable &table, uint64_t offset, uint32_t size, uint32_t duration, uint32_t description,
                  bool sync) {
    AppendSamples(table, offset, 1, size, duration, description, sync);
}

void AppendSamples(SampleTable &table, uint64_t offset, uint32_t count, uint32_t size, uint32_t duration,
                   uint32_t description, bool sync) {
    if (count == 0)
        return;
    if (count > UINT32_MAX - table.sampleCount)
        throw FormatError("a media holds at most 2^32 - 1 samples");
    const uint64_t bytes = uint64_t(count) * size;
    uint32_t index = table.sampleCount;
    PushTime(table, index, count, duration);  // throws before anything changes
    Chunk *last = table.chunks.empty() ? nullptr : &table.chunks.back();
    // New samples join the last chunk only when they follow it both in the file and in sample
    // order. A chunk at offset 1000 holding 400 bytes takes samples stored at 1400.
    if (last && last->description == description && last->offset + last->bytes == offset &&
        last->firstSample + last->sampleCount == index && uint64_t(last->sampleCount) + count <= UINT32_MAX) {
        last->sampleCount += count;
        last->bytes += bytes;
    } else {
        table.chunks.push_back({offset, bytes, index, count, description});
    }
    PushSize(table, index, count, size);
    if (sync)
        PushSync(table, index, count);
    // Once there are composition runs they have to cover new samples too, or RunOf would give
    // those the offset of the last run. An empty list already means offset 0.
    if (!table.composition.empty())
        PushComposition(table, index, count, 0);
    table.sampleCount += count;
    table.displayOrder.reset();
}

std::optional<SampleInfo> SampleInfoAt(const SampleTable &table, uint32_t index) {
    if (index >= table.sampleCount)
        return std::nullopt;
    SampleInfo info{};
    const TimeRun &time = *RunOf(table.times, index);
    info.time = time.firstTime + int64_t(index - time.firstSample) * time.duration;
    info.duration = time.duration;
    info.size = RunOf(table.sizes, index)->size;
    const Chunk &chunk = *RunOf(table.chunks, index);
    // The earlier samples of the chunk come first: in a chunk at offset 5000 with samples of 100
    // bytes, the fourth is at 5300.
    info.offset = chunk.offset + (BytePosition(table, index) - BytePosition(table, chunk.firstSample));
    info.description = chunk.description;
    info.sync = IsSyncSample(table, index);
    if (!table.composition.empty())
        info.compositionOffset = RunOf(table.composition, index)->offset;
    return info;
}

uint64_t SampleBytes(const SampleTable &table, uint32_t first, uint32_t end) {
    return end <= first ? 0 : BytePosition(table, end) - BytePosition(table, first);
}

std::optional<uint32_t> SampleAtTime(const SampleTable &table, int64_t mediaTime) {
    if (mediaTime < 0 || mediaTime >= table.totalDuration)
        return std::nullopt;
    auto it = std::upper_bound(table.times.begin(), table.times.end(), mediaTime,
                               [](int64_t t, const TimeRun &run) { return t < run.firstTime; });
    // The first run starts at time 0 and mediaTime is not negative, so there is a run before `it`.
    // A run of duration 0 shares its firstTime with the run after it, and taking the last match
    // passes over it.
    const TimeRun &run = *(it - 1);
    if (run.duration == 0)  // cannot happen for a time inside the table; kept as a guard
        return run.firstSample;
    // In a run with firstSample 10, firstTime 1000 and duration 100, time 1250 gives sample 10 +
    // 250 / 100 = 12.
    return run.firstSample + uint32_t((mediaTime - run.firstTime) / run.duration);
}

// The first sync stretch that ends after `index`.
static std::vector<SampleRange>::const_iterator SyncFrom(const SampleTable &table, uint32_t index) {
    // The ends of the stretches ascend like their starts, so they can be searched. The result
    // either holds `index` or lies wholly after it; end() means that no sync sample follows.
    return std::upper_bound(table.sync.begin(), table.sync.end(), index, [](uint32_t i, const SampleRange &range) {
        return i < uint64_t(range.first) + range.count;
    });
}

bool IsSyncSample(const SampleTable &table, uint32_t index) {
    auto it = SyncFrom(table, index);
    return it != table.sync.end() && it->first <= index;
}

std::optional<uint32_t> NextSyncSample(const SampleTable &table, uint32_t index) {
    auto it = SyncFrom(table, index);
    if (it == table.sync.end())
        return std::nullopt;
    return std::max(index, it->first);
}

std::optional<uint32_t> PreviousSyncSample(const SampleTable &table, uint32_t index) {
    auto it = SyncFrom(table, index);
    if (it != table.sync.end() && it->first <= index)
        return index;
    if (it == table.sync.begin())
        return std::nullopt;
    // `index` lies outside the stretches here, so the nearest earlier sync sample is the last of
    // the stretch before: with {0, 3} and {6, 1}, index 4 gives 2. This also works from end().
    --it;
    return it->first + it->count - 1;
}

}  // namespace qtmoviefile
