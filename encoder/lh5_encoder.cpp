#include "encoder/lh5_encoder.h"

#include <sched.h>
#include <string.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "encoder/block_writer.h"
#include "encoder/code_lengths.h"
#include "encoder/lh5_format.h"
#include "encoder/match_finder.h"
#include "encoder/parse.h"

using namespace lh5;

// Blocks never cross a section boundary, and the match lists of one section
// are all a thread holds.
const size_t lh5_section_bytes = 128 * 1024;

namespace {

constexpr int MAX_THREADS = 8;
// Finished sections that may wait for the ones before them, per thread.
constexpr size_t SECTIONS_AHEAD_PER_THREAD = 2;

enum class Strategy { LAZY, OPTIMAL };

struct LevelSettings {
    Strategy strategy;
    int chain_steps;       // chain candidates per position: every match of the lazy
                           // parse, the short ones beside a tree search
    int chain_length;      // a chain match this long ends the chain's search
    int tree_depth;        // tree nodes visited per position
    int nice_length;       // a match this long is taken without weighing the bytes it covers
    int segment_symbols;   // the blocks the split starts from
    bool refine;           // block boundaries moved against the blocks' real cost
    int passes;            // re-parses of the section with its blocks' own codes as prices
};

// The fast levels parse lazily over hash chains; the others weigh every match
// of a tree search in a cheapest-path parse. Small starting blocks follow
// changes in the data closely and cost split evaluations. A tree searched 64
// nodes deep finds the long matches as near as the chain does, so there the
// chain only looks for the short ones, below the tree's 8-byte hash. Level 9
// is level 8 with one pass more, kept only where it makes the blocks smaller.
const LevelSettings level_settings[LH5_MAX_LEVEL] = {
    //                 chain  length tree nice segment refine passes
    {Strategy::LAZY,      64,    128,   0, 128,   2048, false, 0},
    {Strategy::LAZY,     128,    256,   0, 256,   1024, false, 0},
    {Strategy::LAZY,     256,    256,   0, 256,   1024,  true, 0},
    {Strategy::OPTIMAL,    8,    256,   3, 256,   2048, false, 0},
    {Strategy::OPTIMAL,    8,    256,   3, 256,   1024,  true, 0},
    {Strategy::OPTIMAL,   16,    256,   4, 256,   1024,  true, 0},
    {Strategy::OPTIMAL,   32,    256,   4, 256,    512,  true, 1},
    {Strategy::OPTIMAL,   64,      8,  64, 256,    256,  true, 2},
    {Strategy::OPTIMAL,   64,      8,  64, 256,    256,  true, 3},
};

std::vector<Segment> split(const std::vector<Token> &tokens, const LevelSettings &settings)
{
    return split_blocks(tokens, settings.segment_symbols, settings.refine);
}

// The bits of one section's blocks; the last few bits do not fill a byte.
struct SectionOutput {
    bool read = false;               // false: the input could not be read
    std::exception_ptr failure;      // what the worker thread threw, for the caller to see
    std::vector<uint8_t> input;      // as read: window, section, padding
    uint32_t start = 0;              // where the section begins in input
    uint32_t end = 0;
    std::vector<uint8_t> bytes;
    uint64_t pending = 0;
    int pending_bits = 0;
    Lh5Stats stats;
};

// One thread's buffers, kept from section to section.
struct SectionWork {
    std::vector<uint8_t> input;      // window, section, zero padding
    ChainFinder chains;
    TreeFinder tree;
    MatchLists lists;
    std::vector<Arrival> arrivals;
    std::vector<Token> greedy;       // the quick parse that seeds the prices
    std::vector<Token> tokens;       // the section's parse
    std::vector<Token> candidate;    // a re-parse; the literals write_section sends
};

// Writes each block, or its bytes as literals where that is smaller, as it
// is for compressed input, whose few matches do not pay for a Huffman code.
// Neighbouring blocks of literals go out together in blocks as full as the
// count field allows.
void write_section(BitWriter &writer, const uint8_t *section, const std::vector<Token> &tokens,
                   const std::vector<Segment> &blocks, std::vector<Token> *literals, Lh5Stats *stats)
{
    literals->clear();
    size_t begin = 0;
    for (const Segment &block : blocks) {
        Frequencies frequencies = {};
        for (size_t i = 0; i < block.bytes; ++i)
            ++frequencies.litlen[section[begin + i]];
        if (cost_of(frequencies) <= block.bits) {
            for (size_t i = 0; i < block.bytes; ++i)
                literals->push_back(literal_token(section[begin + i]));
        } else {
            write_blocks(writer, literals->data(), literals->size(), stats);
            literals->clear();
            write_blocks(writer, &tokens[block.first_token], block.token_count, stats);
        }
        begin += block.bytes;
    }
    write_blocks(writer, literals->data(), literals->size(), stats);
}

void encode_lazily(SectionWork &work, uint32_t start, uint32_t end, const LevelSettings &settings,
                   BitWriter &writer, Lh5Stats *stats)
{
    ChainFinder &finder = work.chains;
    finder.chain_steps = settings.chain_steps;
    finder.nice_length = settings.chain_length;
    chain_start(finder, work.input.data(), start, end);
    work.tokens.clear();
    lazy_parse(finder, start, end, settings.nice_length, &work.tokens);
    write_section(writer, work.input.data() + start, work.tokens, split(work.tokens, settings), &work.candidate,
                  stats);
}

uint64_t total_bits(const std::vector<Segment> &blocks)
{
    uint64_t bits = 0;
    for (const Segment &block : blocks)
        bits += block.bits;
    return bits;
}

// The cheapest parse of each block's bytes, priced by the block's own code.
void parse_blocks(SectionWork &work, const uint8_t *section, const std::vector<Segment> &blocks, int nice_length,
                  std::vector<Token> *tokens)
{
    tokens->clear();
    size_t begin = 0;
    for (const Segment &block : blocks) {
        BlockCode code;
        Prices prices;
        make_code(block.frequencies, &code);
        prices_from_code(code, &prices);
        optimal_parse(section, work.lists, begin, begin + block.bytes, prices, nice_length, &work.arrivals, tokens);
        begin += block.bytes;
    }
}

void encode_optimally(SectionWork &work, uint32_t start, uint32_t end, const LevelSettings &settings,
                      BitWriter &writer, Lh5Stats *stats)
{
    TreeFinder &finder = work.tree;
    finder.depth = settings.tree_depth;
    finder.short_chain.chain_steps = settings.chain_steps;
    finder.short_chain.nice_length = settings.chain_length;
    finder.nice_length = settings.nice_length;
    find_all_matches(finder, work.input.data(), start, end, &work.lists);
    const uint8_t *section = work.input.data() + start;
    size_t count = end - start;

    // The optimal parse prices each stretch of the section by the statistics
    // of a quick greedy parse there, split into blocks as the final tokens are.
    work.greedy.clear();
    greedy_parse(section, work.lists, count, &work.greedy);
    parse_blocks(work, section, split(work.greedy, settings), settings.nice_length, &work.tokens);

    // Each pass re-parses every block under its own code and fits the blocks
    // to the result; it is kept while the section gets smaller.
    std::vector<Segment> blocks = split(work.tokens, settings);
    uint64_t best_bits = total_bits(blocks);
    for (int pass = 0; pass < settings.passes; ++pass) {
        parse_blocks(work, section, blocks, settings.nice_length, &work.candidate);
        // The same parse again fits the same way: no smaller.
        if (work.candidate == work.tokens)
            break;
        std::vector<Segment> candidate_blocks =
            refit_blocks(work.candidate, blocks, settings.segment_symbols, settings.refine);
        uint64_t bits = total_bits(candidate_blocks);
        if (bits >= best_bits)
            break;
        work.tokens.swap(work.candidate);
        blocks.swap(candidate_blocks);
        best_bits = bits;
    }
    write_section(writer, section, work.tokens, blocks, &work.candidate, stats);
}

// Encodes work.input[start, end) as whole blocks, the bytes before start
// being the window.
void encode_section(SectionWork &work, uint32_t start, uint32_t end, const LevelSettings &settings,
                    SectionOutput *output)
{
    BitWriter writer;
    writer.bytes = &output->bytes;
    if (settings.strategy == Strategy::LAZY)
        encode_lazily(work, start, end, settings, writer, &output->stats);
    else
        encode_optimally(work, start, end, settings, writer, &output->stats);
    output->pending = writer.pending;
    output->pending_bits = writer.pending_bits;
}

// One section of one input.
struct Unit {
    size_t input;
    uint64_t begin;
    uint64_t end;
    bool last;           // the input's last section
};

std::vector<Unit> plan_units(const std::vector<Lh5Input> &inputs)
{
    std::vector<Unit> units;
    for (size_t i = 0; i < inputs.size(); ++i)
        for (uint64_t begin = 0; begin < inputs[i].size; begin += lh5_section_bytes) {
            uint64_t end = std::min<uint64_t>(inputs[i].size, begin + lh5_section_bytes);
            units.push_back({i, begin, end, end == inputs[i].size});
        }
    return units;
}

// Reads the unit's section with the window in front of it and zeros behind.
bool read_unit(const Lh5Input &input, const Unit &unit, std::vector<uint8_t> *buffer, uint32_t *start,
               uint32_t *end)
{
    uint64_t from = unit.begin > WINDOW_BYTES ? unit.begin - WINDOW_BYTES : 0;
    *start = (uint32_t)(unit.begin - from);
    *end = (uint32_t)(unit.end - from);
    buffer->assign(*end + TAIL_PADDING, 0);
    return input.read(from, buffer->data(), *end);
}

// Finished sections, handed from the threads to the writer in unit order.
struct Schedule {
    std::mutex lock;
    std::condition_variable changed;
    size_t next_unit = 0;        // the next to be taken by a thread
    size_t written = 0;          // units the writer has passed on
    size_t ahead;                // units that may be taken beyond the written ones
    std::deque<SectionOutput> outputs;     // for units written .. written + size
    std::deque<bool> ready;
    bool stopped = false;
};

// Reads and encodes one unit; the output keeps the bytes read, and the next
// read takes a fresh buffer.
void encode_unit(SectionWork &work, const Lh5Input &input, const Unit &unit, const LevelSettings &settings,
                 SectionOutput *output)
{
    output->read = read_unit(input, unit, &work.input, &output->start, &output->end);
    if (output->read)
        encode_section(work, output->start, output->end, settings, output);
    output->input.swap(work.input);
}

void encode_units(const std::vector<Lh5Input> &inputs, const std::vector<Unit> &units,
                  const LevelSettings &settings, Schedule &schedule)
{
    SectionWork work;
    std::unique_lock<std::mutex> hold(schedule.lock);
    for (;;) {
        schedule.changed.wait(hold, [&] {
            return schedule.stopped || schedule.next_unit >= units.size() ||
                   schedule.next_unit < schedule.written + schedule.ahead;
        });
        if (schedule.stopped || schedule.next_unit >= units.size())
            return;
        size_t index = schedule.next_unit++;
        hold.unlock();
        SectionOutput output;
        try {
            encode_unit(work, inputs[units[index].input], units[index], settings, &output);
        } catch (...) {
            output.read = false;
            output.failure = std::current_exception();
        }
        hold.lock();
        // After a failed read no more sections are taken; those before it
        // are all taken already and are finished.
        if (!output.read)
            schedule.stopped = true;
        size_t slot = index - schedule.written;
        schedule.outputs[slot] = std::move(output);
        schedule.ready[slot] = true;
        schedule.changed.notify_all();
    }
}

// The finished sections in unit order: from the worker threads, or made on
// the calling thread when there are none.
struct Sections {
    const std::vector<Lh5Input> &inputs;
    const std::vector<Unit> &units;
    const LevelSettings &settings;
    Schedule schedule;
    std::vector<std::thread> workers;
    SectionWork own_work;

    Sections(const std::vector<Lh5Input> &inputs, const std::vector<Unit> &units, const LevelSettings &settings,
             size_t threads)
        : inputs(inputs), units(units), settings(settings)
    {
        schedule.ahead = threads * SECTIONS_AHEAD_PER_THREAD;
        schedule.outputs.resize(schedule.ahead);
        schedule.ready.assign(schedule.ahead, false);
        // One thread's work is done on this one; more go to as many workers,
        // or to fewer when the system refuses threads (to this one for none).
        for (size_t t = 0; threads > 1 && t < threads; ++t) {
            try {
                workers.emplace_back(encode_units, std::cref(inputs), std::cref(units), std::cref(settings),
                                     std::ref(schedule));
            } catch (const std::system_error &) {
                break;
            }
        }
    }

    ~Sections()
    {
        {
            std::lock_guard<std::mutex> hold(schedule.lock);
            schedule.stopped = true;
            schedule.changed.notify_all();
        }
        for (std::thread &worker : workers)
            worker.join();
    }

    void next(SectionOutput *output)
    {
        if (workers.empty()) {
            encode_unit(own_work, inputs[units[schedule.written].input], units[schedule.written], settings, output);
            ++schedule.written;
            return;
        }
        std::unique_lock<std::mutex> hold(schedule.lock);
        schedule.changed.wait(hold, [&] { return schedule.ready.front(); });
        *output = std::move(schedule.outputs.front());
        schedule.outputs.pop_front();
        schedule.ready.pop_front();
        schedule.outputs.emplace_back();
        schedule.ready.push_back(false);
        ++schedule.written;
        schedule.changed.notify_all();
        if (output->failure)
            std::rethrow_exception(output->failure);
    }
};

// Joins an input's sections bit-wise and passes whole bytes on.
struct StreamJoin {
    std::vector<uint8_t> bytes;
    BitWriter writer;
    Lh5Stats stats;
};

void join_section(StreamJoin &join, const SectionOutput &output)
{
    join.writer.bytes = &join.bytes;
    put_bytes(join.writer, output.bytes.data(), output.bytes.size());
    put_bits(join.writer, (uint32_t)output.pending, output.pending_bits);
    join.stats.block_symbols.insert(join.stats.block_symbols.end(), output.stats.block_symbols.begin(),
                                    output.stats.block_symbols.end());
    join.stats.longest_code = std::max(join.stats.longest_code, output.stats.longest_code);
}

} // namespace

int lh5_available_cpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

std::vector<uint8_t> limited_code_lengths(const std::vector<uint32_t> &frequencies, int limit)
{
    size_t used = (size_t)std::count_if(frequencies.begin(), frequencies.end(), [](uint32_t f) { return f != 0; });
    if (frequencies.size() > LITLEN_SYMBOLS || limit < 1 || limit > MAX_CODE_BITS || used > (1u << limit))
        return {};
    std::vector<uint8_t> lengths(frequencies.size());
    build_code_lengths(frequencies.data(), frequencies.size(), limit, lengths.data());
    return lengths;
}

Lh5Result lh5_encode_inputs(const std::vector<Lh5Input> &inputs, int level, int threads, const Lh5Sink &sink)
{
    level = std::max<int>(LH5_MIN_LEVEL, std::min<int>(LH5_MAX_LEVEL, level));
    const LevelSettings &settings = level_settings[level - 1];
    std::vector<Unit> units = plan_units(inputs);
    size_t thread_count = threads > 0 ? (size_t)threads : (size_t)std::min(lh5_available_cpus(), MAX_THREADS);
    thread_count = std::max<size_t>(1, std::min(thread_count, units.size()));

    Sections sections(inputs, units, settings, thread_count);

    // The sections are written in order as they are finished; inputs without
    // any are finished when their turn comes.
    Lh5Result result = Lh5Result::OK;
    size_t unit = 0;
    StreamJoin join;
    for (size_t input = 0; input < inputs.size() && result == Lh5Result::OK; ++input) {
        join = StreamJoin();
        while (unit < units.size() && units[unit].input == input && result == Lh5Result::OK) {
            SectionOutput output;
            sections.next(&output);
            if (!output.read) {
                result = Lh5Result::READ_FAILED;
                break;
            }
            if (sink.consumed)
                sink.consumed(input, output.input.data() + output.start, output.end - output.start);
            join_section(join, output);
            if (units[unit].last)
                flush_bits(join.writer);
            if (!join.bytes.empty() && !sink.write(input, join.bytes.data(), join.bytes.size()))
                result = Lh5Result::WRITE_FAILED;
            join.bytes.clear();
            ++unit;
        }
        if (result == Lh5Result::OK && !sink.finish(input, join.stats))
            result = Lh5Result::WRITE_FAILED;
    }
    return result;
}

std::vector<uint8_t> lh5_encode(const uint8_t *data, size_t size, int level, const Lh5Progress &progress,
                                Lh5Stats *stats, int threads)
{
    std::vector<Lh5Input> inputs = {{size, [data](uint64_t offset, uint8_t *buffer, size_t length) {
                                         memcpy(buffer, data + offset, length);
                                         return true;
                                     }}};
    std::vector<uint8_t> stream;
    Lh5Sink sink;
    sink.write = [&](size_t, const uint8_t *bytes, size_t length) {
        stream.insert(stream.end(), bytes, bytes + length);
        return true;
    };
    sink.finish = [&](size_t, const Lh5Stats &made) {
        if (stats)
            *stats = made;
        return true;
    };
    size_t done = 0;
    if (progress)
        sink.consumed = [&](size_t, const uint8_t *, size_t length) { progress(done += length); };
    lh5_encode_inputs(inputs, level, threads, sink);
    return stream;
}
