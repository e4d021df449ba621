// Data analysis, bit stream and version choice of the QR encoder.
#include <cstring>

#include "qr/qr_encoder.h"
#include "qr/qr_data.h"
#include "qr/qr_tables.h"

namespace tavlen::qr {
namespace {

// Value of a byte in the alphanumeric character set of ISO/IEC 18004, or -1.
constexpr int AlphanumericValue(unsigned char c) {
    // Digits map to 0..9 and capitals to 10..35. Lower-case letters give -1, which sends them to
    // byte mode.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    switch (c) {
        case ' ': return 36;
        case '$': return 37;
        case '%': return 38;
        case '*': return 39;
        case '+': return 40;
        case '-': return 41;
        case '.': return 42;
        case '/': return 43;
        case ':': return 44;
        default: return -1;
    }
}

// The byte pair b, c is one Kanji character when b * 256 + c lies in
// 0x8140..0x9FFC or 0xE040..0xEBBF and c >= 0x40.  Only these ranges are
// checked; trail bytes such as 0x7F are accepted.
constexpr bool IsKanjiPair(unsigned char b, unsigned char c) {
    if (c < 0x40) return false;
    const unsigned w = static_cast<unsigned>(b) << 8 | c;
    return (w >= 0x8140 && w <= 0x9FFC) || (w >= 0xE040 && w <= 0xEBBF);
}

// Digits are tested first because they also have an alphanumeric value and would otherwise never
// form numeric runs.
std::uint8_t ByteClass(unsigned char c) {
    if (c >= '0' && c <= '9') return ModeNumeric;
    return AlphanumericValue(c) >= 0 ? ModeAlphanumeric : ModeByte;
}

// Segment table edited in place: entries are removed by shifting the later
// ones down.
class Segments {
public:
    // Holds a reference to the encoder, so every edit made here goes straight into its segment
    // table.
    Segments(QrEncoder& e, std::int32_t group) : e_(e), group_(group) {}

    std::int32_t count() const { return e_.segmentCount; }
    std::uint8_t& mode(std::int32_t i) { return e_.segmentModes[i]; }
    std::int32_t& len(std::int32_t i) { return e_.segmentLengths[i]; }
    std::int32_t bits(std::int32_t m, std::int32_t n) const { return QrSegmentBits(m, n, group_); }
    // Accepts indices outside the table, so the passes can ask about i - 1 even when i is 0.
    bool isMode(std::int32_t i, std::uint8_t m) const {
        return i >= 0 && i < e_.segmentCount && e_.segmentModes[i] == m;
    }
    // Drops the entry together with its length. The caller must first add that length to a
    // neighbour, or the lengths no longer add up to the text and later segments are written from
    // the wrong offset.
    void remove(std::int32_t i) {
        const std::int32_t tail = e_.segmentCount - i - 1;
        if (tail > 0) {
            std::memmove(&e_.segmentModes[i], &e_.segmentModes[i + 1], static_cast<std::size_t>(tail));
            std::memmove(&e_.segmentLengths[i], &e_.segmentLengths[i + 1],
                         static_cast<std::size_t>(tail) * sizeof(std::int32_t));
        }
        --e_.segmentCount;
        e_.segmentLengths[e_.segmentCount] = 0;
    }

private:
    QrEncoder& e_;
    std::int32_t group_;
};

// Raw runs of one character class each.  At most one entry per input byte.
void ScanRuns(QrEncoder& e, const unsigned char* text, std::int32_t length) {
    std::int32_t p = 0;
    while (p < length) {
        std::uint8_t cls;
        std::int32_t used = 1;
        // The pair test comes before the single-byte classes, and p < length - 1 keeps it from
        // reading past the last byte.
        if (p < length - 1 && IsKanjiPair(text[p], text[p + 1])) {
            cls = ModeKanji;
            used = 2;
        } else {
            cls = ByteClass(text[p]);
        }
        if (e.segmentCount == 0 || e.segmentModes[e.segmentCount - 1] != cls) {
            e.segmentModes[e.segmentCount] = cls;
            e.segmentLengths[e.segmentCount] = 0;
            ++e.segmentCount;
        }
        // Lengths count input bytes, so a Kanji character adds 2.
        e.segmentLengths[e.segmentCount - 1] += used;
        p += used;
    }
}

// Pass 1: a numeric and an alphanumeric neighbour are joined when one
// alphanumeric segment is shorter, unless moving one of them into an adjacent
// byte segment is cheaper still.
void MergeAlphanumeric(Segments& s) {
    // Each round either advances i or removes a segment, so the loop ends. After most merges i
    // stays put, and the changed segment is compared with its new neighbour.
    std::int32_t i = 0;
    while (i < s.count() - 1) {
        const std::uint8_t m0 = s.mode(i);
        const std::uint8_t m1 = s.mode(i + 1);
        const bool mixed =
            (m0 == ModeNumeric && m1 == ModeAlphanumeric) || (m0 == ModeAlphanumeric && m1 == ModeNumeric);
        if (!mixed) {
            ++i;
            continue;
        }
        // Example for versions 1 to 9, with count fields of 10 and 9 bits: "A" then "1" costs 19 +
        // 18 = 37 bits apart and 24 merged, so they join. "A" then twelve digits costs 19 + 54 =
        // 73 apart and 85 merged, so they stay apart.
        const std::int32_t separate = s.bits(m0, s.len(i)) + s.bits(m1, s.len(i + 1));
        const std::int32_t merged = s.bits(ModeAlphanumeric, s.len(i) + s.len(i + 1));
        if (separate <= merged) {
            ++i;
            continue;
        }
        // 0 stands for "not possible or dearer than merging". It cannot be confused with a real
        // cost, since each segment has at least its 4-bit mode indicator.
        std::int32_t joinPrev = 0;
        if (s.isMode(i - 1, ModeByte)) {
            joinPrev = s.bits(ModeByte, s.len(i - 1) + s.len(i)) + s.bits(m1, s.len(i + 1));
            if (joinPrev > s.bits(ModeByte, s.len(i - 1)) + merged) joinPrev = 0;
        }
        std::int32_t joinNext = 0;
        if (i < s.count() - 2 && s.mode(i + 2) == ModeByte) {
            joinNext = s.bits(ModeByte, s.len(i + 1) + s.len(i + 2)) + s.bits(m0, s.len(i));
            if (joinNext > s.bits(ModeByte, s.len(i + 2)) + merged) joinNext = 0;
        }
        if (joinPrev == 0 && joinNext == 0) {
            // An alphanumeric segment on either side is taken in as well, so that no two
            // neighbours are left with the same mode. The one at i + 2 goes first, while the
            // indices still hold.
            if (i < s.count() - 2 && s.mode(i + 2) == ModeAlphanumeric) {
                s.len(i + 1) += s.len(i + 2);
                s.remove(i + 2);
            }
            s.mode(i) = ModeAlphanumeric;
            s.len(i) += s.len(i + 1);
            s.remove(i + 1);
            if (s.isMode(i - 1, ModeAlphanumeric)) {
                s.len(i - 1) += s.len(i);
                s.remove(i);
            }
        } else if (joinPrev != 0 && (joinNext == 0 || joinPrev < joinNext)) {
            // Segment i moves into the byte segment before it; index i then names the former i +
            // 1.
            s.len(i - 1) += s.len(i);
            s.remove(i);
        } else {
            // A tie between the two byte options goes to the following one.
            s.mode(i + 1) = ModeByte;
            s.len(i + 1) += s.len(i + 2);
            s.remove(i + 2);
        }
    }
}

// Pass 2: any two neighbours become one byte segment when that is shorter,
// counting the header saved by also joining an adjacent byte segment.
void MergeToByte(Segments& s, std::int32_t group) {
    // Mode indicator plus count field: the bits saved each time two byte segments become one.
    const std::int32_t header = 4 + QrCountBits[ModeByte][group];
    std::int32_t i = 0;
    while (i < s.count() - 1) {
        // The costs of adjacent byte segments are left out on both sides of the comparison; only
        // the headers they would save are subtracted. In versions 1 to 9, one byte followed by one
        // digit costs 20 + 18 = 38 bits apart and 28 as bytes, so they merge.
        const std::int32_t separate = s.bits(s.mode(i), s.len(i)) + s.bits(s.mode(i + 1), s.len(i + 1));
        std::int32_t asByte = s.bits(ModeByte, s.len(i) + s.len(i + 1));
        if (s.isMode(i - 1, ModeByte)) asByte -= header;
        if (i < s.count() - 2 && s.mode(i + 2) == ModeByte) asByte -= header;
        if (separate <= asByte) {
            ++i;
            continue;
        }
        // The preceding byte segment takes in segment i, and i steps back onto it. That leaves the
        // other half of the pair at i + 1 and its follower at i + 2, as the steps below expect; up
        // to four segments become one.
        if (s.isMode(i - 1, ModeByte)) {
            s.len(i - 1) += s.len(i);
            s.remove(i);
            --i;
        }
        if (i < s.count() - 2 && s.mode(i + 2) == ModeByte) {
            s.len(i + 1) += s.len(i + 2);
            s.remove(i + 2);
        }
        s.mode(i) = ModeByte;
        s.len(i) += s.len(i + 1);
        s.remove(i + 1);
        // Steps back because the longer byte segment may now make it worthwhile to absorb the
        // segment before it.
        if (i >= 1) --i;
    }
}

// Indexed by mode, like QrCountBits, so the mode constants and both tables must keep the same
// order.
constexpr std::uint32_t kModeIndicator[4] = {0x1, 0x2, 0x4, 0x8};

// Writes one segment; returns the new stream position or -1.
std::int32_t WriteSegment(QrEncoder& e, std::int32_t pos, std::uint8_t mode, const unsigned char* d, std::int32_t n,
                          std::int32_t group) {
    // A failed append yields -1, and QrAppendBits hands a negative position on as -1. One check by
    // the caller at the end is therefore enough; the pos >= 0 tests in the loops only stop the
    // work early.
    pos = QrAppendBits(e, pos, kModeIndicator[mode], 4);
    // n is in bytes, but the count field holds characters, and a Kanji character takes two bytes.
    const std::int32_t count = mode == ModeKanji ? n / 2 : n;
    pos = QrAppendBits(e, pos, static_cast<std::uint32_t>(count), QrCountBits[mode][group]);
    std::int32_t k = 0;
    switch (mode) {
        case ModeNumeric:
            for (; k + 3 <= n && pos >= 0; k += 3) {
                // Three digits reach at most 999 and fit 10 bits; a rest of two fits 7 and a rest
                // of one fits 4. The fixed widths keep leading zeros: "012" is written as 12 in 10
                // bits.
                const unsigned v = (d[k] - '0') * 100u + (d[k + 1] - '0') * 10u + (d[k + 2] - '0');
                pos = QrAppendBits(e, pos, v, 10);
            }
            if (n - k == 2) {
                pos = QrAppendBits(e, pos, (d[k] - '0') * 10u + (d[k + 1] - '0'), 7);
            } else if (n - k == 1) {
                pos = QrAppendBits(e, pos, d[k] - '0', 4);
            }
            break;
        case ModeAlphanumeric:
            for (; k + 2 <= n && pos >= 0; k += 2) {
                // The largest pair is 44 * 45 + 44 = 2024, which fits 11 bits. Digits merged into
                // this segment have values too, so -1 does not occur here.
                const unsigned v = static_cast<unsigned>(AlphanumericValue(d[k]) * 45 + AlphanumericValue(d[k + 1]));
                pos = QrAppendBits(e, pos, v, 11);
            }
            if (n - k == 1) {
                pos = QrAppendBits(e, pos, static_cast<unsigned>(AlphanumericValue(d[k])), 6);
            }
            break;
        case ModeByte:
            for (; k < n && pos >= 0; ++k) pos = QrAppendBits(e, pos, d[k], 8);
            break;
        default:  // Kanji
            for (; k + 2 <= n && pos >= 0; k += 2) {
                unsigned w = static_cast<unsigned>(d[k]) << 8 | d[k + 1];
                // Closes the gap between the two ranges so that the result fits 13 bits. 0xE040
                // becomes 0x1F00 and then 31 * 192 = 5952; the highest pair, 0xEBBF, becomes
                // 0x2A7F and then 42 * 192 + 127 = 8191.
                w -= (w >= 0x8140 && w <= 0x9FFC) ? 0x8140u : 0xC140u;
                pos = QrAppendBits(e, pos, (w >> 8) * 0xC0u + (w & 0xFFu), 13);
            }
            break;
    }
    return pos;
}

// Length of the text before its NUL (at most `size` bytes are read), or -1
// when it is longer than any symbol can hold (the scan stops there).
std::int32_t BoundedLength(const char* text, std::size_t size) {
    // n may go one past kMaxInputBytes, which is how an overlong text is told from one of exactly
    // the maximum length.
    std::int32_t n = 0;
    while (n <= kMaxInputBytes && static_cast<std::size_t>(n) < size && text[n] != '\0') ++n;
    return n > kMaxInputBytes ? -1 : n;
}

}  // namespace

// Must agree bit for bit with what WriteSegment emits, since the merge passes decide by it. Eight
// digits in group 0 take 4 + 10 + 2 * 10 + 7 = 41 bits. Kanji length is in bytes, hence the
// halving.
std::int32_t QrSegmentBits(std::int32_t mode, std::int32_t length, std::int32_t group) {
    if (mode < 0 || mode > 3 || group < 0 || group > 2 || length < 0) return -1;
    const std::int32_t header = 4 + QrCountBits[mode][group];
    switch (mode) {
        case ModeNumeric: {
            const std::int32_t rest = length % 3;
            return header + 10 * (length / 3) + (rest == 1 ? 4 : rest == 2 ? 7 : 0);
        }
        case ModeAlphanumeric: return header + 11 * (length / 2) + 6 * (length % 2);
        case ModeByte: return header + 8 * length;
        default: return header + 13 * (length / 2);
    }
}

std::int32_t QrAppendBits(QrEncoder& encoder, std::int32_t position, std::uint32_t value, std::int32_t count) {
    // Comparing with kMaxStreamBits - count avoids an addition that could overflow for a large
    // position.
    if (position < 0 || count < 0 || count > 16 || position > kMaxStreamBits - count) {
        return -1;
    }
    if (count == 0) return position;
    // The buffer is clear, so the bits are ORed in: up to 16 bits starting
    // anywhere in a byte span at most three bytes.
    const std::uint32_t bits = value & ((1u << count) - 1u);
    const std::int32_t offset = position & 7;
    // Lines the bits up in a 24-bit window whose top byte is out[0]. With offset 6 and count 11
    // the shift is 7 and lastByte is 2. The shift is at least 24 - 7 - 16 = 1, so it never goes
    // negative.
    const std::uint32_t window = bits << (24 - offset - count);
    std::uint8_t* out = &encoder.dataCodewords[position >> 3];
    const std::int32_t lastByte = (offset + count - 1) >> 3;  // 0, 1 or 2
    out[0] = static_cast<std::uint8_t>(out[0] | (window >> 16));
    // The later bytes are touched only when the bits reach them, so an append that ends at the
    // stream limit does not access bytes beyond it.
    if (lastByte >= 1) out[1] = static_cast<std::uint8_t>(out[1] | (window >> 8));
    if (lastByte >= 2) out[2] = static_cast<std::uint8_t>(out[2] | window);
    return position + count;
}

std::int32_t QrEncodeSegments(QrEncoder& encoder, const char* text, std::int32_t length, std::int32_t group) {
    if (group < 0 || group > 2 || length < 0 || length > kMaxInputBytes) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Every run covers at least one byte, so only the first `length` entries
    // can be used.
    std::memset(encoder.segmentLengths, 0, sizeof(std::int32_t) * static_cast<std::size_t>(length));
    encoder.segmentCount = 0;
    ScanRuns(encoder, bytes, length);

    Segments segments(encoder, group);
    MergeAlphanumeric(segments);
    MergeToByte(segments, group);

    // Needed on every call, because QrChooseVersion may encode several groups in turn and
    // QrAppendBits only ORs bits in.
    std::memset(encoder.dataCodewords, 0, sizeof encoder.dataCodewords);
    encoder.bitCount = 0;
    // Segments keep the order of the text and cover all of it, so the running sum of lengths gives
    // each one's first byte.
    std::int32_t start = 0;
    for (std::int32_t i = 0; i < encoder.segmentCount && encoder.bitCount != -1; ++i) {
        const std::int32_t n = encoder.segmentLengths[i];
        encoder.bitCount = WriteSegment(encoder, encoder.bitCount, encoder.segmentModes[i], bytes + start, n, group);
        start += n;
    }
    return encoder.bitCount != -1 ? 1 : 0;
}

std::int32_t QrChooseVersion(QrEncoder& encoder, std::int32_t requestedVersion, const char* text, std::int32_t length) {
    if (encoder.ecLevel < 0 || encoder.ecLevel > 3) return 0;
    // Count fields widen at versions 10 and 27, so the segmentation and the stream differ between
    // groups and are rebuilt for each one tried.
    const std::int32_t startGroup = requestedVersion >= 27 ? 2 : requestedVersion >= 10 ? 1 : 0;
    for (std::int32_t group = startGroup; group <= 2; ++group) {
        if (!QrEncodeSegments(encoder, text, length, group)) continue;
        // Rounds up to whole codewords: 41 bits need 6.
        const std::int32_t bytes = (encoder.bitCount + 7) / 8;
        for (std::int32_t v = QrGroupFirstVersion[group]; v <= QrGroupLastVersion[group]; ++v) {
            if (bytes <= QrVersionTable[v].dataCapacity[encoder.ecLevel]) return v;
        }
    }
    return 0;
}

std::int32_t QrEncodeData(QrEncoder& encoder, std::int32_t requestedVersion, const char* text) {
    // SIZE_MAX means no size limit, so the text must end with a NUL unless it is longer than
    // kMaxInputBytes.
    return QrEncodeData(encoder, requestedVersion, text, SIZE_MAX);
}

std::int32_t QrEncodeData(QrEncoder& encoder, std::int32_t requestedVersion, const char* text, std::size_t size) {
    if (text == nullptr || encoder.ecLevel < 0 || encoder.ecLevel > 3 || requestedVersion < 0 ||
        requestedVersion > 40) {
        return 0;
    }
    const std::int32_t length = BoundedLength(text, size);
    if (length <= 0) return 0;
    const std::int32_t v = QrChooseVersion(encoder, requestedVersion, text, length);
    if (v == 0) return 0;
    if (requestedVersion != 0) {
        // The search begins in the requested version's own group, so a v no greater than the
        // request lies in that group, and the stream already has the right count widths for the
        // requested version.
        if (v > requestedVersion) return 0;
        encoder.version = requestedVersion;
    } else {
        encoder.version = v;
    }

    const std::int32_t capacity = QrVersionTable[encoder.version].dataCapacity[encoder.ecLevel];
    // Four zero bits end the data, or fewer when less room is left: with 152 bits of capacity and
    // 150 used, only 2 are added.
    std::int32_t terminator = 8 * capacity - encoder.bitCount;
    if (terminator > 4) terminator = 4;
    if (terminator > 0) encoder.bitCount = QrAppendBits(encoder, encoder.bitCount, 0, terminator);

    std::uint8_t pad = 0xEC;
    // Padding starts at the first untouched codeword; the unused bits of a partly filled one are
    // already zero. bitCount is not advanced over the padding.
    for (std::int32_t i = (encoder.bitCount + 7) / 8; i < capacity; ++i) {
        encoder.dataCodewords[i] = pad;
        pad = pad == 0xEC ? 0x11 : 0xEC;
    }
    return 1;
}

}  // namespace tavlen::qr
