// Writing a rack setup as text and reading it back with a parser that trusts nothing in the
// file: every line, number, escape and count is checked before it is used.
#include "setup/SetupText.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "setup/Base64.h"

namespace {

// Files are written with CR LF, while LineReader also takes a bare LF, so a setup whose line ends
// were converted still loads.
constexpr const char* kNewline = "\r\n";
constexpr const char* kRackSection = "[rack]";
constexpr const char* kEndSection = "[end]";
// Only the start of the header, up to the space: slotHeader parses the number after it and checks
// the closing bracket.
constexpr const char* kSlotSectionStart = "[slot ";
constexpr const char* kLiveSection = "[live]";
constexpr const char* kSceneSectionStart = "[scene ";
constexpr const char* kTempoSection = "[tempo]";
constexpr int kMaxSceneNumber = 128;
// Binding limits are kept as whole millionths, 0.25 as 250000, so parseInt can read every number
// in the file and no decimal point is needed.
constexpr long long kMillionths = 1000000;
// Ports beyond this position are refused as damage: no machine lists that many.
constexpr int kMaxMidiPortPosition = 1 << 20;

// ---- writing ----------------------------------------------------------------------------------

std::string escaped(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // Plain char may be signed. Without the cast a byte of 0x80 or more could compare below
        // 0x20 and give a negative index into `hex`.
        const auto b = static_cast<unsigned char>(c);
        // A raw line break inside a value would end its line early, and a bare percent sign would
        // read as an escape. "50%" becomes "50%25" and a line feed becomes "%0A"; bytes from 0x80
        // up pass unchanged.
        if (b < 0x20 || b == 0x7F || c == '%') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Adds the value as it stands, so free text must go through escaped() first.
void put(std::string& text, const std::string& key, const std::string& value) {
    text += key;
    text += '=';
    text += value;
    text += kNewline;
}

void put(std::string& text, const std::string& key, long long value) {
    put(text, key, std::to_string(value));
}

void putRack(std::string& text, const RackSetup& setup) {
    text += kRackSection;
    text += kNewline;
    put(text, "driver", escaped(setup.driverName));
    for (int k = 0; k < kSetupChainCount; ++k)
        put(text, "input." + std::to_string(k), setup.inputPair[k]);
    for (int k = 0; k < kSetupChainCount; ++k)
        put(text, "output." + std::to_string(k), setup.outputPair[k]);
    for (int k = 0; k < kSetupChainCount; ++k)
        put(text, "muted." + std::to_string(k), setup.inputMuted[k] ? 1 : 0);
    // The count must precede the ports: rackSection refuses a midiPort line that comes before it.
    put(text, "midiPorts", static_cast<long long>(setup.midiPorts.size()));
    for (const std::string& port : setup.midiPorts)
        put(text, "midiPort", escaped(port));
}

void putSlot(std::string& text, const SetupSlot& slot) {
    text += kSlotSectionStart + std::to_string(slot.index) + "]" + kNewline;
    put(text, "path", escaped(slot.path));
    put(text, "name", escaped(slot.name));
    put(text, "bypassed", slot.bypassed ? 1 : 0);
    // A selection packs port and channel in one number: 35 is port 35 / 16 = 2 and channel 35 % 16
    // + 1 = 4. slotSection rebuilds it as 2 * 16 + 4 - 1 = 35. No selection is written as -1 and
    // 0, the only pair it accepts for none.
    const bool routed = slot.midiSelection >= 0;
    put(text, "midiPort", routed ? slot.midiSelection / 16 : -1);
    put(text, "midiChannel", routed ? slot.midiSelection % 16 + 1 : 0);
    put(text, "program", slot.program);
    if (slot.ownProcess)
        put(text, "process", 1);
    // Base64 text holds no control byte or percent sign, so it needs no escaping. Its padding may
    // hold '=', which does no harm because fields() splits a line at the first '=' only.
    put(text, "bank", encodeBase64(slot.bank));
}

std::string joined(std::initializer_list<long long> values) {
    std::string text;
    for (const long long v : values) {
        // Each number adds at least one character, so the text is empty only before the first
        // value.
        if (!text.empty())
            text += ',';
        text += std::to_string(v);
    }
    return text;
}

long long millionths(float value) {
    const double scaled = static_cast<double>(value) * kMillionths;
    return static_cast<long long>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
}

// A selection as the file keeps it: port position and channel 1-16, or -1 and 0 for none.
long long portOf(int selection) {
    return selection >= 0 ? selection / 16 : -1;
}
// Channels are 0-15 in memory and 1-16 in the file, which leaves 0 free to mean none. Selection 16
// gives port 1, channel 1.
long long channelOf(int selection) {
    return selection >= 0 ? selection % 16 + 1 : 0;
}

void putLive(std::string& text, const RackSetup& setup) {
    text += kLiveSection;
    text += kNewline;
    // All sixteen zones are written, default ones too, since liveSection treats a missing zone key
    // as damage.
    for (int i = 0; i < kSetupSlotCount; ++i) {
        const SetupZone& z = setup.zones[i];
        put(text, "zone." + std::to_string(i), joined({z.lowest, z.highest, z.transpose}));
    }
    put(text, "sceneControl", joined({portOf(setup.sceneControl), channelOf(setup.sceneControl)}));
    put(text, "bindings", static_cast<long long>(setup.bindings.size()));
    // The order of the eight numbers must match bindingBounds in liveSection. A bypass toggle for
    // slot 3 on port 0, first channel, controller 7, over the full range reads
    // "0,1,7,3,-1,0,1000000,0".
    for (const SetupBinding& b : setup.bindings)
        put(text, "binding",
            joined({b.input, b.channel + 1, b.controller, b.slot, b.parameter,
                    millionths(b.minimum), millionths(b.maximum), b.inverted ? 1 : 0}));
}

// A tempo that is on at 120 BPM in 4/4 gives "1,120000,4,4". The other three values are written
// even when the tempo is off, and tempoValue checks their ranges then as well.
std::string tempoText(const SetupTempo& t) {
    return joined({t.on ? 1 : 0, t.thousandths, t.numerator, t.denominator});
}

void putTempo(std::string& text, const RackSetup& setup) {
    text += kTempoSection;
    text += kNewline;
    put(text, "tempo", tempoText(setup.tempo));
    put(text, "clock", setup.clockInput);
    // With kind 0 the other fields are written as zeros whatever they hold, because tempoSection
    // refuses a "none" that carries any other value.
    const SetupTap& tap = setup.tap;
    put(text, "tap",
        tap.kind == 0 ? joined({0, 0, 0, 0})
                      : joined({tap.kind, tap.input, tap.channel + 1, tap.number}));
}

// `withTempo` must agree with the version on the first line: sceneSection demands a tempo line
// from version 3 on and refuses one before that.
void putScene(std::string& text, const SetupScene& scene, bool withTempo) {
    text += kSceneSectionStart + std::to_string(scene.number) + "]" + kNewline;
    put(text, "name", escaped(scene.name));
    put(text, "muted",
        joined(
            {scene.inputMuted[0], scene.inputMuted[1], scene.inputMuted[2], scene.inputMuted[3]}));
    for (int i = 0; i < kSetupSlotCount; ++i) {
        const SetupSceneSlot& s = scene.slots[i];
        put(text, "slot." + std::to_string(i),
            joined({s.program, s.bypassed ? 1 : 0, portOf(s.midiSelection),
                    channelOf(s.midiSelection), s.zone.lowest, s.zone.highest, s.zone.transpose}));
    }
    if (withTempo)
        put(text, "tempo", tempoText(scene.tempo));
}

// ---- reading ----------------------------------------------------------------------------------

struct Line {
    int number = 0;
    // Points into the parser's input and is not null-terminated, so each use must go by `length`,
    // and the input must outlive the line.
    const char* text = nullptr;
    std::size_t length = 0;

    // The lengths are compared first, which keeps memcmp within the line.
    bool is(const char* literal) const {
        return length == std::strlen(literal) && std::memcmp(text, literal, length) == 0;
    }
    bool startsWith(const char* literal) const {
        const std::size_t n = std::strlen(literal);
        return length >= n && std::memcmp(text, literal, n) == 0;
    }
};

// Lines of the input in place, without copying; a line ends at LF, an optional CR before it
// is not part of the line.
class LineReader {
  public:
    // Keeps the pointer without copying; the data must stay in place for as long as the reader and
    // its lines are used.
    LineReader(const unsigned char* data, std::size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    // When no bytes are left, returns false and leaves `line` and the line count as they were;
    // run() and fields() rely on this to name the line that is absent. A final newline does not
    // produce an extra empty line: "a\nb\n" gives two lines.
    bool next(Line& line) {
        if (position_ >= size_)
            return false;
        const char* start = data_ + position_;
        const void* found = std::memchr(start, '\n', size_ - position_);
        std::size_t length = found
                                 ? static_cast<std::size_t>(static_cast<const char*>(found) - start)
                                 : size_ - position_;
        // The position moves on before the CR is dropped, so it counts every byte. For "ab\r\n"
        // the length found is 3, the position advances by 4, and the line is then cut to 2.
        position_ += length + (found ? 1 : 0);
        if (length > 0 && start[length - 1] == '\r')
            --length;
        line.number = ++number_;
        line.text = start;
        line.length = length;
        return true;
    }
    // Lines still to come cannot outnumber the bytes still to come.
    std::size_t bytesLeft() const { return size_ - position_; }
    int lastNumber() const { return number_; }

  private:
    const char* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    int number_ = 0;
};

// Takes an optional minus and decimal digits only; a plus sign, a space or an empty text is
// refused. `out` is written only on success, so a default set by the caller survives a failure.
bool parseInt(const char* text, std::size_t length, long long min, long long max, long long& out) {
    std::size_t i = 0;
    const bool negative = length > 0 && text[0] == '-';
    if (negative)
        ++i;
    // At most twelve digits, leading zeros included, keep the value below 10^12, so the
    // multiplication in the loop cannot overflow a long long. A lone "-" ends here too.
    if (i == length || length - i > 12)
        return false;
    long long value = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    if (negative)
        value = -value;
    if (value < min || value > max)
        return false;
    out = value;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The writer uses capitals only; small letters are accepted as well.
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool unescape(const char* text, std::size_t length, std::string& out) {
    out.clear();
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The writer escapes these bytes, so a raw one, a tab included, cannot come from it and is
        // refused.
        if (b < 0x20 || b == 0x7F)
            return false;
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape cut off by the end of the value, such as "%4", leaves a digit at -1 and is
        // refused without reading past the value.
        const int high = i + 1 < length ? hexDigit(text[i + 1]) : -1;
        const int low = i + 2 < length ? hexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        // "%0D" gives 0 * 16 + 13, a carriage return. "%00" is accepted too, so the result may
        // contain a zero byte.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// One key of a section: how to take its value, whether it may repeat, whether it was seen.
struct Field {
    // Only the pointer is kept, so a key must outlive the table; the callers pass literals or
    // entries of static arrays.
    const char* key;
    // Takes the text after '=' and stores it, or returns false to refuse the line. The functions
    // capture the section's local variables by reference, so a table must not be kept beyond its
    // section.
    std::function<bool(const char* value, std::size_t length)> take;
    // A repeating key is not reported when it is missing, so its section has to check the number
    // of lines itself.
    bool repeats = false;
    bool seen = false;
    bool optional = false; // may be left out (a line newer files have)
};

class SetupParser {
  public:
    SetupParser(const unsigned char* data, std::size_t size) : lines_(data, size) {}

    // Returns an empty text on success, else the message. Each section method starts with its
    // header in `line` and leaves the next header there, which is how the loop moves on. After a
    // refusal `setup` may be partly filled.
    std::string run(RackSetup& setup) {
        Line line;
        if (!lines_.next(line) || !versionLine(line))
            return kNotASetup;
        // Checked before anything after the first line is read, so a newer layout is reported as
        // newer and not as damage.
        if (version_ > kSetupVersion)
            return kNewerSetup;
        // versionLine lets 0 through as a number; it is refused here.
        if (version_ < 1)
            return damagedAt(line.number);
        if (!lines_.next(line) || !line.is(kRackSection))
            return damagedAt(lines_.lastNumber() == 1 ? 2 : line.number);
        if (!rackSection(setup, line))
            return damagedAt(badLine_);
        // Headers must have strictly rising numbers, which also rules out duplicates; gaps are
        // allowed. The start values let slot 0 and scene 1 come first.
        int lastSlot = -1;
        int lastScene = 0;
        bool live = false;
        while (!line.is(kEndSection)) {
            // Made anew on each pass, so nothing read for one section carries over into the next.
            SetupSlot slot;
            SetupScene scene;
            // Slots are accepted only before the live section. A slot that comes later or out of
            // order matches none of the branches and ends as damage at its header line.
            if (!live && slotHeader(line, slot.index) && slot.index > lastSlot) {
                lastSlot = slot.index;
                if (!slotSection(slot, line))
                    return damagedAt(badLine_);
                setup.slots.push_back(std::move(slot));
            } else if (version_ >= 2 && !live && line.is(kLiveSection)) {
                live = true;
                if (!liveSection(setup, line))
                    return damagedAt(badLine_);
                // From version 3 on the tempo section follows it.
                if (version_ >= 3 && !line.is(kTempoSection))
                    return damagedAt(line.number);
                // The live section stopped on the tempo header; this reads on from there and
                // leaves the first scene header or the end line in `line`.
                if (version_ >= 3 && !tempoSection(setup, line))
                    return damagedAt(badLine_);
            } else if (live && sceneHeader(line, scene.number) && scene.number > lastScene) {
                lastScene = scene.number;
                if (!sceneSection(scene, line))
                    return damagedAt(badLine_);
                setup.scenes.push_back(std::move(scene));
            } else {
                return damagedAt(line.number);
            }
        }
        // From version 2 on the live section is always there, before the end.
        if (version_ >= 2 && !live)
            return damagedAt(line.number);
        // Not even an empty line may follow the end line; the newline that closes it does not
        // count as one.
        Line after;
        if (lines_.next(after))
            return damagedAt(after.number);
        return std::string();
    }

  private:
    static std::string damagedAt(int number) {
        return "The rack setup file is damaged or incomplete (line " + std::to_string(number) +
               ").";
    }

    bool versionLine(Line line) {
        // A UTF-8 byte order mark, as an editor may add, is not part of the first word.
        if (line.startsWith("\xEF\xBB\xBF")) {
            // `line` is a copy, so skipping the mark does not change the caller's line.
            line.text += 3;
            line.length -= 3;
        }
        // The length test requires at least one character after the space and comes before
        // text[word] is read, so a line holding the first word alone is refused without reading
        // beyond it.
        const std::size_t word = std::strlen(kSetupFirstWord);
        if (!line.startsWith(kSetupFirstWord) || line.length <= word + 1 || line.text[word] != ' ')
            return false;
        long long version = 0;
        if (!parseInt(line.text + word + 1, line.length - word - 1, 0, 1000000, version))
            return false;
        version_ = static_cast<int>(version);
        return true;
    }

    // Reads key lines up to the next section line, which is left in `line`. False with
    // badLine_ set at the first fault: an unknown, repeated or malformed key, a missing key,
    // or the end of the file before a section line.
    bool fields(std::vector<Field>& table, Line& line) {
        // Kept now because next() overwrites `line` with each key line.
        const int sectionLine = line.number;
        for (;;) {
            if (!lines_.next(line)) {
                // The file ended inside a section, so the fault is put on the line after the last
                // one.
                badLine_ = lines_.lastNumber() + 1;
                return false;
            }
            // Any line that begins with a bracket ends the section; whether it is a valid header
            // is for run() to judge. An empty line does not end it and is refused below for having
            // no '='.
            if (line.length > 0 && line.text[0] == '[')
                break;
            badLine_ = line.number;
            // The first '=' divides key and value, so a value may itself contain '=', as a name or
            // Base64 padding can.
            const void* equals = std::memchr(line.text, '=', line.length);
            if (!equals)
                return false;
            const std::size_t keyLength =
                static_cast<std::size_t>(static_cast<const char*>(equals) - line.text);
            Field* field = nullptr;
            for (Field& f : table)
                if (std::strlen(f.key) == keyLength &&
                    std::memcmp(f.key, line.text, keyLength) == 0)
                    field = &f;
            if (!field || (field->seen && !field->repeats))
                return false;
            field->seen = true;
            if (!field->take(line.text + keyLength + 1, line.length - keyLength - 1))
                return false;
        }
        for (const Field& f : table)
            if (!f.seen && !f.repeats && !f.optional) {
                // A missing key has no line of its own, so the section's header line is reported.
                badLine_ = sectionLine;
                return false;
            }
        return true;
    }

    static Field text(const char* key, std::string& out) {
        // Holds a reference to `out`, which must stay in place until fields() has returned. A
        // refused value may leave `out` partly filled.
        return {key, [&out](const char* v, std::size_t n) { return unescape(v, n, out); }};
    }
    static Field number(const char* key, long long min, long long max, long long& out) {
        return {key, [&out, min, max](const char* v, std::size_t n) {
                    return parseInt(v, n, min, max, out);
                }};
    }

    bool rackSection(RackSetup& setup, Line& line) {
        const int sectionLine = line.number;
        // Input pairs fill the first four places and output pairs the last four: "output.2" lands
        // in pairs[6].
        long long pairs[2 * kSetupChainCount] = {};
        long long muted[kSetupChainCount] = {};
        // -1 means that the count has not been read, which makes a port line ahead of it a fault.
        long long portCount = -1;
        std::string port;
        std::vector<Field> table;
        table.push_back(text("driver", setup.driverName));
        static const char* const inputKeys[] = {"input.0", "input.1", "input.2", "input.3"};
        static const char* const outputKeys[] = {"output.0", "output.1", "output.2", "output.3"};
        static const char* const mutedKeys[] = {"muted.0", "muted.1", "muted.2", "muted.3"};
        for (int k = 0; k < kSetupChainCount; ++k) {
            table.push_back(
                number(inputKeys[k], 0, std::numeric_limits<std::int32_t>::max(), pairs[k]));
            table.push_back(number(outputKeys[k], 0, std::numeric_limits<std::int32_t>::max(),
                                   pairs[kSetupChainCount + k]));
            table.push_back(number(mutedKeys[k], 0, 1, muted[k]));
        }
        // The count comes before the ports and cannot promise more lines than are left.
        table.push_back(
            {"midiPorts", [&](const char* v, std::size_t n) {
                 // reserve() returns nothing, so the comma expression supplies the `true`; when
                 // the count is refused, && skips the reservation.
                 return parseInt(v, n, 0, static_cast<long long>(lines_.bytesLeft()), portCount) &&
                        (setup.midiPorts.reserve(static_cast<std::size_t>(portCount)), true);
             }});
        Field ports{"midiPort", [&](const char* v, std::size_t n) {
                        // One port more than promised is refused at its own line; too few show
                        // only after the section has ended, in the check below.
                        if (portCount < 0 ||
                            static_cast<long long>(setup.midiPorts.size()) >= portCount ||
                            !unescape(v, n, port))
                            return false;
                        setup.midiPorts.push_back(port);
                        return true;
                    }};
        ports.repeats = true;
        table.push_back(ports);
        if (!fields(table, line))
            return false;
        if (static_cast<long long>(setup.midiPorts.size()) != portCount) {
            badLine_ = sectionLine;
            return false;
        }
        // The numbers move into the setup only once the whole section has passed. Their upper
        // bound is the largest 32-bit value, so the casts to int lose nothing.
        for (int k = 0; k < kSetupChainCount; ++k) {
            setup.inputPair[k] = static_cast<int>(pairs[k]);
            setup.outputPair[k] = static_cast<int>(pairs[kSetupChainCount + k]);
            setup.inputMuted[k] = muted[k] != 0;
        }
        return true;
    }

    static bool slotHeader(const Line& line, int& index) {
        const std::size_t start = std::strlen(kSlotSectionStart);
        long long value = 0;
        // For "[slot 12]", `start` is 6 and the length 9, leaving 9 - 6 - 1 = 2 digits for
        // parseInt. The minimum length demands one digit and the bracket, and keeps that
        // subtraction from wrapping below zero.
        if (!line.startsWith(kSlotSectionStart) || line.length < start + 2 ||
            line.text[line.length - 1] != ']' ||
            !parseInt(line.text + start, line.length - start - 1, 0, kSetupSlotCount - 1, value))
            return false;
        index = static_cast<int>(value);
        return true;
    }

    bool slotSection(SetupSlot& slot, Line& line) {
        const int sectionLine = line.number;
        long long bypassed = 0, port = 0, channel = 0, program = 0, process = 0;
        std::vector<Field> table;
        table.push_back(text("path", slot.path));
        table.push_back(text("name", slot.name));
        table.push_back(number("bypassed", 0, 1, bypassed));
        table.push_back(number("midiPort", -1, kMaxMidiPortPosition, port));
        table.push_back(number("midiChannel", 0, 16, channel));
        table.push_back(number("program", 0, std::numeric_limits<std::int32_t>::max(), program));
        // Without this line `process` stays 0 and the slot runs in the rack's process; putSlot
        // writes the line only for the other case.
        Field where = number("process", 0, 1, process);
        where.optional = true;
        table.push_back(where);
        table.push_back({"bank", [&slot](const char* v, std::size_t n) {
                             return decodeBase64(v, n, slot.bank);
                         }});
        if (!fields(table, line))
            return false;
        // Port and channel are either both set or both none. Each can be valid alone, so the
        // mismatch is reported at the slot's header.
        if ((port < 0) != (channel == 0)) {
            badLine_ = sectionLine;
            return false;
        }
        slot.bypassed = bypassed != 0;
        // The largest accepted port, 1 << 20, with channel 16 gives 16777231, well within an int.
        slot.midiSelection = port < 0 ? -1 : static_cast<int>(port * 16 + channel - 1);
        slot.program = static_cast<int>(program);
        slot.ownProcess = process != 0;
        return true;
    }

    // A comma-separated list of exactly `count` integers, each within its bounds.
    static bool integers(const char* text, std::size_t length, std::size_t count,
                         const long long (*bounds)[2], long long* out) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // `start` never passes the end of the text here: every value but the last must have
            // ended at a comma, or the loop has already returned.
            const void* comma = std::memchr(text + start, ',', length - start);
            const std::size_t end =
                comma ? static_cast<std::size_t>(static_cast<const char*>(comma) - text) : length;
            // A comma must follow every value but the last. With a count of 3, "1,2" fails at its
            // second value and "1,2,3,4" at its third; an empty part fails in parseInt.
            if ((i + 1 < count) != (comma != nullptr) ||
                !parseInt(text + start, end - start, bounds[i][0], bounds[i][1], out[i]))
                return false;
            start = end + 1;
        }
        return true;
    }

    // Port position and channel 1-16 into a selection: -1 and 0 mean none, and nothing else
    // may be half set.
    static bool selection(long long port, long long channel, int& out) {
        if ((port < 0) != (channel == 0))
            return false;
        out = port < 0 ? -1 : static_cast<int>(port * 16 + channel - 1);
        return true;
    }

    static bool zone(const long long* v, SetupZone& out) {
        // A zone of a single key, with both ends equal, is allowed; reversed ends are not.
        if (v[0] > v[1])
            return false;
        out.lowest = static_cast<int>(v[0]);
        out.highest = static_cast<int>(v[1]);
        out.transpose = static_cast<int>(v[2]);
        return true;
    }

    bool liveSection(RackSetup& setup, Line& line) {
        const int sectionLine = line.number;
        static const char* const zoneKeys[kSetupSlotCount] = {
            "zone.0", "zone.1", "zone.2",  "zone.3",  "zone.4",  "zone.5",  "zone.6",  "zone.7",
            "zone.8", "zone.9", "zone.10", "zone.11", "zone.12", "zone.13", "zone.14", "zone.15"};
        // The bounds are static so that the functions in the table can use them without capturing
        // them.
        static const long long zoneBounds[3][2] = {{0, 127}, {0, 127}, {-48, 48}};
        static const long long controlBounds[2][2] = {{-1, kMaxMidiPortPosition}, {0, 16}};
        // In the order putLive writes them: port, channel, controller, slot, parameter, minimum,
        // maximum, inverted. The parameter starts at -1 for the bypass toggle, and its upper limit
        // of 1 << 30 still fits an int.
        static const long long bindingBounds[8][2] = {
            {0, kMaxMidiPortPosition}, {1, 16},       {0, 127},
            {0, kSetupSlotCount - 1},  {-1, 1 << 30}, {0, kMillionths},
            {0, kMillionths},          {0, 1}};
        long long bindingCount = -1;
        std::vector<Field> table;
        // `i` is captured by value: the functions run in fields(), after this loop has ended.
        for (int i = 0; i < kSetupSlotCount; ++i)
            table.push_back({zoneKeys[i], [&setup, i](const char* v, std::size_t n) {
                                 long long z[3];
                                 return integers(v, n, 3, zoneBounds, z) && zone(z, setup.zones[i]);
                             }});
        table.push_back({"sceneControl", [&setup](const char* v, std::size_t n) {
                             long long c[2];
                             return integers(v, n, 2, controlBounds, c) &&
                                    selection(c[0], c[1], setup.sceneControl);
                         }});
        // The count comes before the bindings and cannot promise more lines than are left.
        table.push_back({"bindings", [&](const char* v, std::size_t n) {
                             return parseInt(v, n, 0, static_cast<long long>(lines_.bytesLeft()),
                                             bindingCount) &&
                                    (setup.bindings.reserve(static_cast<std::size_t>(bindingCount)),
                                     true);
                         }});
        Field binding{"binding", [&](const char* v, std::size_t n) {
                          long long b[8];
                          if (bindingCount < 0 ||
                              static_cast<long long>(setup.bindings.size()) >= bindingCount ||
                              !integers(v, n, 8, bindingBounds, b))
                              return false;
                          SetupBinding bound;
                          bound.input = static_cast<int>(b[0]);
                          bound.channel = static_cast<int>(b[1] - 1);
                          bound.controller = static_cast<int>(b[2]);
                          bound.slot = static_cast<int>(b[3]);
                          bound.parameter = static_cast<int>(b[4]);
                          // Undoes millionths(): 250000 becomes 0.25. The division is done in
                          // double and only its result is narrowed to float.
                          bound.minimum =
                              static_cast<float>(static_cast<double>(b[5]) / kMillionths);
                          bound.maximum =
                              static_cast<float>(static_cast<double>(b[6]) / kMillionths);
                          bound.inverted = b[7] != 0;
                          setup.bindings.push_back(bound);
                          return true;
                      }};
        binding.repeats = true;
        table.push_back(binding);
        if (!fields(table, line))
            return false;
        // More bindings than promised were refused line by line; this catches too few.
        if (static_cast<long long>(setup.bindings.size()) != bindingCount) {
            badLine_ = sectionLine;
            return false;
        }
        return true;
    }

    // on, thousandths, numerator, denominator, as the rack and the scenes keep them.
    static bool tempoValue(const char* v, std::size_t n, SetupTempo& out) {
        static const long long bounds[4][2] = {{0, 1}, {20000, 999000}, {1, 99}, {1, 32}};
        long long t[4];
        // The bit test accepts powers of two only: 8 & 7 is 0, while 6 & 5 is 4 and is refused.
        // Zero would pass it, but the lower bound of 1 has already ruled that out.
        if (!integers(v, n, 4, bounds, t) || (t[3] & (t[3] - 1)) != 0)
            return false;
        out.on = t[0] != 0;
        out.thousandths = static_cast<int>(t[1]);
        out.numerator = static_cast<int>(t[2]);
        out.denominator = static_cast<int>(t[3]);
        return true;
    }

    bool tempoSection(RackSetup& setup, Line& line) {
        // The channel may be 0 here only for the sake of "none"; the function below ties it to the
        // kind.
        static const long long tapBounds[4][2] = {
            {0, 2}, {0, kMaxMidiPortPosition}, {0, 16}, {0, 127}};
        long long clock = -1;
        std::vector<Field> table;
        table.push_back({"tempo", [&setup](const char* v, std::size_t n) {
                             return tempoValue(v, n, setup.tempo);
                         }});
        table.push_back(number("clock", -1, kMaxMidiPortPosition, clock));
        table.push_back({"tap", [&setup](const char* v, std::size_t n) {
                             long long t[4];
                             // A tap control names a channel 1-16; none is all zeros.
                             if (!integers(v, n, 4, tapBounds, t) ||
                                 (t[0] == 0) != (t[1] == 0 && t[2] == 0 && t[3] == 0) ||
                                 (t[0] != 0 && t[2] == 0))
                                 return false;
                             setup.tap.kind = static_cast<int>(t[0]);
                             setup.tap.input = static_cast<int>(t[1]);
                             // "2,1,1,64" gives channel 0, the first. With kind 0 the channel
                             // stays 0 instead of becoming -1, which matches a default SetupTap.
                             setup.tap.channel = t[0] != 0 ? static_cast<int>(t[2] - 1) : 0;
                             setup.tap.number = static_cast<int>(t[3]);
                             return true;
                         }});
        if (!fields(table, line))
            return false;
        setup.clockInput = static_cast<int>(clock);
        return true;
    }

    static bool sceneHeader(const Line& line, int& number) {
        const std::size_t start = std::strlen(kSceneSectionStart);
        long long value = 0;
        if (!line.startsWith(kSceneSectionStart) || line.length < start + 2 ||
            line.text[line.length - 1] != ']' ||
            !parseInt(line.text + start, line.length - start - 1, 1, kMaxSceneNumber, value))
            return false;
        number = static_cast<int>(value);
        return true;
    }

    bool sceneSection(SetupScene& scene, Line& line) {
        static const char* const slotKeys[kSetupSlotCount] = {
            "slot.0", "slot.1", "slot.2",  "slot.3",  "slot.4",  "slot.5",  "slot.6",  "slot.7",
            "slot.8", "slot.9", "slot.10", "slot.11", "slot.12", "slot.13", "slot.14", "slot.15"};
        static const long long mutedBounds[4][2] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};
        // The same order as in putScene: program, bypass, port, channel, lowest key, highest key,
        // transpose.
        static const long long slotBounds[7][2] = {{0, std::numeric_limits<std::int32_t>::max()},
                                                   {0, 1},
                                                   {-1, kMaxMidiPortPosition},
                                                   {0, 16},
                                                   {0, 127},
                                                   {0, 127},
                                                   {-48, 48}};
        std::vector<Field> table;
        table.push_back(text("name", scene.name));
        table.push_back({"muted", [&scene](const char* v, std::size_t n) {
                             long long m[4];
                             if (!integers(v, n, 4, mutedBounds, m))
                                 return false;
                             for (int k = 0; k < kSetupChainCount; ++k)
                                 scene.inputMuted[k] = m[k] != 0;
                             return true;
                         }});
        for (int i = 0; i < kSetupSlotCount; ++i)
            table.push_back({slotKeys[i], [&scene, i](const char* v, std::size_t n) {
                                 long long f[7];
                                 // The scene's slot may be partly written when a later check
                                 // fails; run() then returns before the scene is added to the
                                 // setup.
                                 SetupSceneSlot& s = scene.slots[i];
                                 if (!integers(v, n, 7, slotBounds, f) ||
                                     !selection(f[2], f[3], s.midiSelection) ||
                                     !zone(f + 4, s.zone))
                                     return false;
                                 s.program = static_cast<int>(f[0]);
                                 s.bypassed = f[1] != 0;
                                 return true;
                             }});
        // In a version 2 file a scene's tempo line is an unknown key and is refused; from version
        // 3 on it is required.
        if (version_ >= 3)
            table.push_back({"tempo", [&scene](const char* v, std::size_t n) {
                                 return tempoValue(v, n, scene.tempo);
                             }});
        return fields(table, line);
    }

    LineReader lines_;
    int version_ = 0;
    // Meaningful only after a section method has returned false; fields() also changes it on every
    // key line it accepts.
    int badLine_ = 0;
};

} // namespace

std::string writeSetupText(const RackSetup& setup) {
    const bool tempo = hasTempo(setup);
    // A tempo forces the live section, because the parser accepts a tempo section only directly
    // after one. A setup whose only extra is a tap control is therefore written as version 3 with
    // its zones and a binding count of 0.
    const bool live = tempo || hasLiveControl(setup);
    const int version = tempo ? 3 : (live ? 2 : 1);
    std::string text = std::string(kSetupFirstWord) + " " + std::to_string(version) + kNewline;
    putRack(text, setup);
    // Slots are written in the order they are held, and so are the scenes below. Both must be in
    // ascending order, or the parser will refuse the text.
    for (const SetupSlot& slot : setup.slots)
        putSlot(text, slot);
    if (live) {
        putLive(text, setup);
        if (tempo)
            putTempo(text, setup);
        for (const SetupScene& scene : setup.scenes)
            putScene(text, scene, tempo);
    }
    // The end line lets the parser tell a complete file from one cut off between two sections.
    text += kEndSection;
    text += kNewline;
    return text;
}

std::string parseSetupText(const unsigned char* data, std::size_t size, RackSetup& setup) {
    if (data == nullptr && size > 0)
        return kNotASetup;
    // Parsed into a separate record, so the caller's setup is replaced whole on success and left
    // untouched on any refusal.
    RackSetup result;
    SetupParser parser(data, size);
    const std::string problem = parser.run(result);
    if (problem.empty())
        setup = std::move(result);
    return problem;
}
