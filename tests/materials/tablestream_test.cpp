// The table-stream reader against small hand-made streams.
#include "streamfixtures.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

using namespace mt;
using materials::FieldKind;
using materials::IndexDef;
using materials::MaterialsError;
using materials::ReadTableStream;

namespace {

// The bytes of a version-251 stream with one field "VarNo" exactly as a
// writer of the format lays them out, and one row holding 7.
QByteArray exampleStream()
{
    // The bytes are literal and do not pass through StreamBuilder, so a mistake shared by builder
    // and reader would still show here. After the four signature characters "TPF0" comes the
    // version as a two-byte integer, low byte first (FB 00 = 251), and then 01, which opens the
    // list of field definitions.
    QByteArray s = QByteArray::fromHex("54504630"
                                       "03FB00"
                                       "01");
    // A short text is 06, one length byte and the characters, so 05 precedes "VarNo" and 07
    // precedes "Integer".
    s += QByteArray::fromHex("0605") + "VarNo" + QByteArray::fromHex("0607") + "Integer";
    // The size, 0, then the display label and an empty text. The order of these values is fixed,
    // as nothing in the stream names them.
    s += QByteArray::fromHex("0200") + QByteArray::fromHex("0605") + "VarNo" + QByteArray::fromHex("0600");
    // Display width 10 (0A), then required as false (08) and read-only as true (09). The kind and
    // the default expression close the definition; they are the ninth and tenth values, which
    // older versions leave out.
    s += QByteArray::fromHex("020A"
                             "08"
                             "09") +
         QByteArray::fromHex("0604") + "Data" + QByteArray::fromHex("0600");
    s += QByteArray::fromHex("00");   // end of field definitions
    s += QByteArray::fromHex("0100"); // no index definitions
    // The first 01 opens the records list and the second the list of this row's entries. After the
    // value 02 07 one 00 closes the row and the last 00 closes the records.
    s += QByteArray::fromHex("01"
                             "01 0200 08 0207 00"
                             "00"); // one record: status 0, not null, 7
    return s;
}

TEST(TableStream, ReadsTheBytesAWriterLaysOut)
{
    MemTable t;
    ASSERT_EQ(readInto(t, exampleStream()), QString());
    ASSERT_EQ(t.fieldCount(), 1);
    const FieldDef& f = t.fieldDefs()[0];
    EXPECT_EQ(f.name, "VarNo");
    EXPECT_EQ(f.type, FieldType::Integer);
    EXPECT_EQ(f.displayWidth, 10);
    EXPECT_FALSE(f.required);
    EXPECT_TRUE(f.readOnly);
    EXPECT_EQ(f.kind, FieldKind::Data);
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(t.streamVersion(), 251);
    ASSERT_EQ(t.rowCount(), 1);
    // No call positions the table first: a load leaves it on its first visible row. The lookup
    // also ignores the letter case of the name.
    EXPECT_EQ(t.fieldAsString("varno"), "7");
}

// What each format version carries: definitions of 8, 9 or 10 values, the
// index section from 200, entries with statuses from 230, null flags from 249.
struct VersionCase {
    int version;
    // The flags say what the table must hold after the load. The nulls flag also shapes the input,
    // since the test puts a null into the row where it is set; the other parts are written
    // according to the version number itself.
    bool indexes, statuses, nulls, kind, defaultExpr;
};

class Versions : public ::testing::TestWithParam<VersionCase> { };

TEST_P(Versions, ReadEachThresholdsParts)
{
    const VersionCase c = GetParam();
    std::vector<FieldDef> fields = {field("VarNo", FieldType::Integer), field("subjname", FieldType::String, 255),
                                    field("Intro", FieldType::Blob, 10000)};
    // The kind and the expression differ from their defaults in every version. Where the format
    // has no place for them the table must come back with Data and an empty expression, which
    // shows that they were not read from somewhere else.
    fields[1].kind = FieldKind::Calculated;
    fields[1].defaultExpression = "'x'";

    StreamBuilder b = header(c.version);
    b.listStart();
    for (const FieldDef& f : fields)
        b.fieldDef(f, c.version);
    b.listEnd();
    // The index section has to be left out entirely below 200, because a reader of such a version
    // expects the records list right after the field definitions.
    if (c.version >= 200) {
        IndexDef ix;
        ix.name = "byVar";
        ix.fields = "VarNo";
        ix.unique = true;
        ix.caseInsensitive = true;
        b.listStart().indexDef(ix).listEnd();
    }
    b.listStart();
    // The two entries differ in status and content, so swapping the current entry and the earlier
    // one would show. Below 230 the status is not written, and the row must then read as
    // StatusUnchanged.
    Entry row{materials::StatusChanged, {qint64(1), cp("Английский"), QByteArray("{\\rtf1 a}")}};
    Entry earlier{materials::StatusUnchanged, {qint64(1), cp("Старое"), QByteArray("{\\rtf1 b}")}};
    // A null value only where the stream can say so.
    if (c.nulls)
        row.values[1] = Value();
    // From 230 a row is a list whose first entry is the current one and whose later entries are
    // its history. Before that a row is one bare entry in the records list, so the earlier entry
    // has nowhere to go.
    if (c.version >= 230) {
        b.listStart().entry(fields, row, c.version).entry(fields, earlier, c.version).listEnd();
    } else {
        b.entry(fields, row, c.version);
    }
    b.listEnd();

    MemTable t;
    ASSERT_EQ(readInto(t, b.take()), QString());
    ASSERT_EQ(t.fieldCount(), 3);
    EXPECT_EQ(t.fieldDefs()[1].kind, c.kind ? FieldKind::Calculated : FieldKind::Data);
    EXPECT_EQ(t.fieldDefs()[1].defaultExpression, c.defaultExpr ? QByteArray("'x'") : QByteArray());
    ASSERT_EQ(t.indexDefs().size(), c.indexes ? 1u : 0u);
    if (c.indexes) {
        EXPECT_EQ(t.indexDefs()[0].name, "byVar");
        EXPECT_EQ(t.indexDefs()[0].fields, "VarNo");
        EXPECT_TRUE(t.indexDefs()[0].unique);
        EXPECT_TRUE(t.indexDefs()[0].caseInsensitive);
        EXPECT_FALSE(t.indexDefs()[0].descending);
    }
    // Two entries were written from 230 on, yet they must make one row; the second is counted in
    // its history.
    ASSERT_EQ(t.rowCount(), 1);
    const materials::Row& r = t.row(0);
    EXPECT_EQ(r.entry.status, c.statuses ? materials::StatusChanged : materials::StatusUnchanged);
    EXPECT_EQ(r.history.size(), c.statuses ? 1u : 0u);
    EXPECT_EQ(isNull(r.entry.values[1]), c.nulls);
    EXPECT_EQ(t.fieldAsString("subjname"), c.nulls ? QString() : QString::fromUtf8("Английский"));
    EXPECT_EQ(t.fieldBytes("Intro"), "{\\rtf1 a}");
}

// 200, 230, 249, 250 and 251 are the versions at which a part is added. 150, 240 and 300 lie off
// those steps and must behave like the nearest lower one, so a reader comparing for equality
// instead of "at least" would fail on them.
INSTANTIATE_TEST_SUITE_P(All, Versions,
                         ::testing::Values(VersionCase{100, false, false, false, false, false},
                                           VersionCase{150, false, false, false, false, false},
                                           VersionCase{200, true, false, false, false, false},
                                           VersionCase{230, true, true, false, false, false},
                                           VersionCase{240, true, true, false, false, false},
                                           VersionCase{249, true, true, true, false, false},
                                           VersionCase{250, true, true, true, true, false},
                                           VersionCase{251, true, true, true, true, true},
                                           VersionCase{300, true, true, true, true, true}),
                         [](const auto& info) { return std::to_string(info.param.version); });

TEST(TableStream, VersionMayBeStoredInAnyIntegerForm)
{
    for (int form : {2, 3, 4}) {
        StreamBuilder b;
        b.signature();
        // A signed byte ends at 127 and cannot hold 251, so the one-byte form uses 100. Here that
        // version is written out, whereas header() leaves it away, and both must be accepted.
        if (form == 2)
            b.int8(100); // a version below 200 written in one byte
        else if (form == 3)
            b.int16(251);
        else
            b.int32(251);
        // The rest of the stream must be laid out for the version just written: v decides how many
        // values the definition has and whether an index list follows.
        const int v = form == 2 ? 100 : 251;
        b.listStart().fieldDef(field("a", FieldType::Integer), v).listEnd();
        if (v >= 200)
            b.listStart().listEnd();
        b.listStart().listEnd();
        MemTable t;
        EXPECT_EQ(readInto(t, b.take()), QString()) << form;
        EXPECT_EQ(t.streamVersion(), v);
    }
}

// --- the type table

TEST(TableStream, AcceptsEveryTypeTheTableCanHold)
{
    const char* accepted[] = {"String",     "SmallInt", "Integer",     "Word",         "Boolean",    "Float",
                              "Currency",   "BCD",      "Date",        "Time",         "DateTime",   "Bytes",
                              "VarBytes",   "AutoInc",  "Blob",        "Memo",         "Graphic",    "FmtMemo",
                              "ParadoxOle", "dBaseOle", "TypedBinary", "FixedChar",    "LargeInt",   "ADT",
                              "Array",      "HugeBlob", "HugeClob",    "SQLTimeStamp", "FMTBcdField"};
    for (const char* name : accepted) {
        const FieldType type = *materials::fieldTypeByName(name);
        MemTable t;
        // Without rows the definition alone is under test. Size 0 is accepted for all these types,
        // including those that take a size.
        EXPECT_EQ(readInto(t, tableStream(251, {field("f", type)}, {})), QString()) << name;
        EXPECT_EQ(t.fieldDefs().at(0).type, type);
    }
}

TEST(TableStream, RefusesTypeNamesOutsideTheTableOrNotHeld)
{
    // The list mixes types that the table does not hold with names that differ in letter case, are
    // cut short, are empty or have a trailing space. Type names are thus matched exactly, unlike
    // field names, and all these cases end in the same message.
    const char* refused[] = {"Unknown", "Cursor",    "WideString", "Reference", "DataSet",
                             "Variant", "Interface", "Dispatch",   "Guid",      "integer",
                             "INTEGER", "blob",      "Strin",      "",          "String "};
    for (const char* name : refused) {
        StreamBuilder b = header(251);
        FieldDef f = field("f", FieldType::Integer);
        b.listStart();
        // The definition is written value by value because fieldDef() starts from a FieldType,
        // which cannot express a name such as "Strin". The lists that follow are complete, so the
        // type name is the one thing that can make the load fail.
        b.text(f.name).text(name).integer(0).text(f.name).text("").integer(0).boolean(false).boolean(false);
        b.text("Data").text("").listEnd().listStart().listEnd().listStart().listEnd();
        MemTable t;
        EXPECT_EQ(readInto(t, b.take()), QStringLiteral("Unknown field type (%1)").arg(QString::fromLatin1(name)))
            << name;
    }
}

TEST(TableStream, UnknownTypeNameIsShownAsRead)
{
    StreamBuilder b = header(251);
    // The type name is stored as Windows-1251 bytes and must be decoded before it goes into the
    // message. The stream may stop after the field list, since reading ends at the type name.
    b.listStart().text("f").text(cp("Целое")).integer(0).text("").text("").integer(0);
    b.boolean(false).boolean(false).text("Data").text("").listEnd();
    MemTable t;
    EXPECT_EQ(readInto(t, b.take()), QString::fromUtf8("Unknown field type (Целое)"));
}

TEST(TableStream, UnknownKindIsData)
{
    FieldDef f = field("f", FieldType::Integer);
    StreamBuilder b = header(251);
    b.listStart().text("f").text("Integer").integer(0).text("").text("").integer(0);
    // The kind is "data" in lower case. A type name in the wrong letter case fails the load, but
    // this must load and give FieldKind::Data.
    b.boolean(false).boolean(false).text("data").text("").listEnd().listStart().listEnd().listStart().listEnd();
    MemTable t;
    ASSERT_EQ(readInto(t, b.take()), QString());
    EXPECT_EQ(t.fieldDefs()[0].kind, FieldKind::Data);
}

// --- values of every kind of type

struct ValueCase {
    const char* name;
    FieldType type;
    int size;
    QByteArray encoded; // the value's bytes in the record
    // Value is a variant, so the comparison covers the held type as well as the number: qint64(3)
    // does not equal 3.0, and Value() matches nothing but a null.
    Value expected;
};

class Values : public ::testing::TestWithParam<ValueCase> { };

// Some types turn a stored value into a null although the flag before it says "not null". A zero
// in a Date, Time or DateTime field becomes null, while a Float zero stays 0.0. An empty text in a
// Blob or HugeClob field becomes null, while in a String field it stays an empty text.
TEST_P(Values, StoredInTheFormOfTheirType)
{
    const ValueCase& c = GetParam();
    StreamBuilder b = withFields(251, {field("f", c.type, c.size)});
    // The null flag is false in all cases, so an expected null must come from the value itself.
    // raw() puts the encoded bytes where the value is due, without adding a tag.
    b.listStart().listStart().integer(0).boolean(false).raw(c.encoded).listEnd().listEnd();
    MemTable t;
    ASSERT_EQ(readInto(t, b.take()), QString());
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.row(0).entry.values[0], c.expected);
}

// This helper and the two after it return one encoded value with its tag but without signature or
// list marks, which is what raw() needs to place it inside a record.
QByteArray ext(long double v)
{
    StreamBuilder b;
    b.extended(v);
    return b.take();
}

QByteArray txt(const QByteArray& s)
{
    StreamBuilder b;
    b.text(s);
    return b.take();
}

// The tag chooses the width: 2, 3 and 4 give one, two and four bytes, anything else gives eight.
// The casts cut v to that width, so the caller must pick one that holds it: 65535 is passed with
// tag 4, as qint16 would turn it into -1.
QByteArray intBytes(qint64 v, int tag)
{
    StreamBuilder b;
    if (tag == 2)
        b.int8(qint8(v));
    else if (tag == 3)
        b.int16(qint16(v));
    else if (tag == 4)
        b.int32(qint32(v));
    else
        b.int64(v);
    return b.take();
}

// Currency and BCD values are scaled by 10000 and rounded: 1.23456 gives 12345.6 and so 12346, and
// the integer 3 gives 30000. String and FixedChar are cut to the field size and at the first zero
// byte; Bytes keeps its zero bytes and a Blob ignores its size. LargeInt must not pass through
// double, which has 53 significant bits and would lose the last 1 of 2^62 + 1.
INSTANTIATE_TEST_SUITE_P(
    All, Values,
    ::testing::Values(
        ValueCase{"Int8Negative", FieldType::Integer, 0, intBytes(-5, 2), qint64(-5)},
        ValueCase{"Int16", FieldType::SmallInt, 0, intBytes(-30000, 3), qint64(-30000)},
        ValueCase{"Int32", FieldType::Integer, 0, intBytes(2000000000, 4), qint64(2000000000)},
        ValueCase{"Word", FieldType::Word, 0, intBytes(65535, 4), qint64(65535)},
        ValueCase{"BooleanTrue", FieldType::Boolean, 0, "\x09", true},
        ValueCase{"BooleanFalse", FieldType::Boolean, 0, "\x08", false},
        ValueCase{"BooleanOtherByteIsFalse", FieldType::Boolean, 0, "\x07", false},
        ValueCase{"FloatExtended", FieldType::Float, 0, ext(3.25L), 3.25},
        ValueCase{"FloatNegativeTiny", FieldType::Float, 0, ext(-1.5e-300L), -1.5e-300},
        ValueCase{"FloatFromInteger", FieldType::Float, 0, intBytes(-7, 2), -7.0},
        ValueCase{"FloatFromInt64", FieldType::Float, 0, intBytes(1ll << 40, 19), double(1ll << 40)},
        ValueCase{"FloatZeroIsAValue", FieldType::Float, 0, ext(0), 0.0},
        ValueCase{"CurrencyRounded", FieldType::Currency, 0, ext(1.23456L), qint64(12346)},
        ValueCase{"CurrencyNegative", FieldType::Currency, 0, ext(-2.5L), qint64(-25000)},
        ValueCase{"BcdFromInteger", FieldType::BCD, 0, intBytes(3, 2), qint64(30000)},
        ValueCase{"Date", FieldType::Date, 0, ext(46000.0L), 46000.0},
        ValueCase{"DateZeroIsNull", FieldType::Date, 0, ext(0), Value()},
        ValueCase{"TimeZeroIsNull", FieldType::Time, 0, intBytes(0, 2), Value()},
        ValueCase{"DateTimeZeroIsNull", FieldType::DateTime, 0, ext(-0.0L), Value()},
        ValueCase{"LargeIntExactBeyondDouble", FieldType::LargeInt, 0, intBytes((1ll << 62) + 1, 19),
                  qint64((1ll << 62) + 1)},
        ValueCase{"LargeIntFromExtended", FieldType::LargeInt, 0, ext(-12345678901.0L), qint64(-12345678901)},
        ValueCase{"LargeIntLargest", FieldType::LargeInt, 0, intBytes(INT64_MAX, 19), qint64(INT64_MAX)},
        ValueCase{"LargeIntSmallest", FieldType::LargeInt, 0, intBytes(INT64_MIN, 19), qint64(INT64_MIN)},
        ValueCase{"LargeIntLargestAsExtended", FieldType::LargeInt, 0, ext(9223372036854775807.0L), qint64(INT64_MAX)},
        ValueCase{"AutoInc", FieldType::AutoInc, 0, intBytes(42, 2), qint64(42)},
        ValueCase{"StringCutToSize", FieldType::String, 10, txt("0123456789AB"), QByteArray("0123456789")},
        ValueCase{"StringCutAtZeroByte", FieldType::String, 10, txt(QByteArray("ab\0cd", 5)), QByteArray("ab")},
        ValueCase{"StringEmptyIsNotNull", FieldType::String, 10, txt(""), QByteArray("")},
        ValueCase{"StringSizeZeroKeepsNothing", FieldType::String, 0, txt("abc"), QByteArray("")},
        ValueCase{"FixedCharAsString", FieldType::FixedChar, 3, txt("abcdef"), QByteArray("abc")},
        ValueCase{"BytesKeepZeroBytes", FieldType::Bytes, 0, txt(QByteArray("a\0b", 3)), QByteArray("a\0b", 3)},
        ValueCase{"BlobEmptyIsNull", FieldType::Blob, 10000, txt(""), Value()},
        ValueCase{"BlobNotLimitedBySize", FieldType::Blob, 4, txt(QByteArray(300, 'x')), QByteArray(300, 'x')},
        ValueCase{"MemoAsBlob", FieldType::Memo, 0, txt("m"), QByteArray("m")},
        ValueCase{"HugeClobEmptyIsNull", FieldType::HugeClob, 0, txt(""), Value()},
        ValueCase{"SqlTimeStampAsText", FieldType::SQLTimeStamp, 0, txt(""), QByteArray("")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableStream, ValueOfTheWrongFormIsRefused)
{
    // Each encoding is well formed in itself but of a form its field does not take. The eight-byte
    // integer is refused for an Integer field even though its value is 1, so the form decides and
    // not the size of the number. The Blob case holds the byte that opens a list.
    struct Case {
        FieldType type;
        QByteArray encoded;
    } cases[] = {
        {FieldType::Integer, intBytes(1, 19)}, // no 8-byte integers for integer fields
        {FieldType::Integer, ext(1)},          {FieldType::Integer, txt("1")}, {FieldType::Float, txt("1.0")},
        {FieldType::String, intBytes(1, 2)},   {FieldType::Blob, "\x01"},
    };
    for (const Case& c : cases) {
        // Types that take a size get 10 and the others 0. A size on an Integer field would already
        // fail with "Invalid field size", and the value would never be reached.
        StreamBuilder b = withFields(251, {field("f", c.type, materials::fieldTypeTakesSize(c.type) ? 10 : 0)});
        b.listStart().listStart().integer(0).boolean(false).raw(c.encoded).listEnd().listEnd();
        MemTable t;
        EXPECT_EQ(readInto(t, b.take()), "Invalid property value") << materials::fieldTypeName(c.type).constData();
        // The record is not added until its values have been read, so a failure in its only value
        // leaves no row behind.
        EXPECT_EQ(t.rowCount(), 0);
    }
}

TEST(TableStream, IntegersBeyondSixtyFourBitsAreRefusedNotWrapped)
{
    // Currency is scaled before it is stored, so 1e16 becomes 1e20, beyond the limit of about
    // 9.22e18. The LargeInt limits need a long double with 64 significant bits: with 53 bits
    // -9223372036854775809 would round to -2^63, which fits.
    const struct {
        FieldType type;
        long double value;
    } cases[] = {
        {FieldType::Currency, 1e16L},
        {FieldType::Currency, -1e16L},
        {FieldType::Currency, (long double)INFINITY},
        {FieldType::Currency, (long double)NAN},
        {FieldType::LargeInt, 9223372036854775808.0L},
        {FieldType::LargeInt, 9223372036854775807.5L}, // rounds up out of range
        {FieldType::LargeInt, -9223372036854775809.0L},
        {FieldType::LargeInt, (long double)-INFINITY},
    };
    for (const auto& c : cases) {
        StreamBuilder b = withFields(251, {field("f", c.type)});
        b.listStart().listStart().integer(0).boolean(false).extended(c.value).listEnd().listEnd();
        MemTable t;
        EXPECT_EQ(readInto(t, b.take()), "Invalid floating point operation")
            << materials::fieldTypeName(c.type).constData() << " " << double(c.value);
    }
}

TEST(TableStream, AutoIncCounterIsRaisedToTheLargestValue)
{
    // The largest value stands in the middle, so a counter that took the first value (5) or the
    // last (7) would fail.
    const QByteArray s = tableStream(251, {field("id", FieldType::AutoInc)}, {{qint64(5)}, {qint64(12)}, {qint64(7)}});
    MemTable t;
    ASSERT_EQ(readInto(t, s), QString());
    EXPECT_EQ(t.autoIncCounter(), 12);
}

// --- texts in their four forms

struct TextCase {
    const char* name;
    // One of the four stored forms: short, long, UTF-16 or UTF-8, each with its own tag. The test
    // itself does not depend on which it is.
    QByteArray encoded;
    QString expected;
};

class Texts : public ::testing::TestWithParam<TextCase> { };

TEST_P(Texts, ArriveAsWindows1251)
{
    const TextCase& c = GetParam();
    // Size 255 is longer than any of the texts, so no difference can come from cutting to size.
    StreamBuilder b = withFields(251, {field("s", FieldType::String, 255)});
    b.listStart().listStart().integer(0).boolean(false).raw(c.encoded).listEnd().listEnd();
    MemTable t;
    ASSERT_EQ(readInto(t, b.take()), QString());
    t.first();
    EXPECT_EQ(t.fieldAsString("s"), c.expected);
}

QByteArray wide(const QString& s)
{
    StreamBuilder b;
    b.wideText(s);
    return b.take();
}

// It takes bytes and not a QString, because the malformed and overlong cases could not pass
// through a QString unchanged.
QByteArray utf8(const QByteArray& s)
{
    StreamBuilder b;
    b.utf8Text(s);
    return b.take();
}

// The bytes go in as they are, so the caller has to supply Windows-1251. The form differs from the
// short one in its tag and in a length of four bytes instead of one.
QByteArray lstr(const QByteArray& s)
{
    StreamBuilder b;
    b.longText(s);
    return b.take();
}

// A character outside Windows-1251 becomes one question mark, even the emoji with its two UTF-16
// units or four UTF-8 bytes. A lone surrogate gives one mark, and so does a broken sequence: C0 AF
// is two bytes but one mark, and the "(" after C3 is kept. The length 7 in "Utf8Malformed"
// includes the literal's closing zero, at which the String field then cuts the text.
INSTANTIATE_TEST_SUITE_P(
    All, Texts,
    ::testing::Values(
        TextCase{"ShortAsStored", txt(cp("Зона №1 «ё»")), QString::fromUtf8("Зона №1 «ё»")},
        TextCase{"LongAsStored", lstr(cp("Английский язык")), QString::fromUtf8("Английский язык")},
        TextCase{"Utf16Cyrillic", wide(QString::fromUtf8("Привет, Ёж — €")), QString::fromUtf8("Привет, Ёж — €")},
        TextCase{"Utf8Cyrillic", utf8(QString::fromUtf8("Английский язык").toUtf8()),
                 QString::fromUtf8("Английский язык")},
        TextCase{"Utf16Unrepresentable", wide(QString::fromUtf8("a漢😀b")), QStringLiteral("a??b")},
        TextCase{"Utf8Unrepresentable", utf8(QString::fromUtf8("a漢😀b").toUtf8()), QStringLiteral("a??b")},
        TextCase{"Utf16LoneSurrogates", wide(QString(QChar(0xD800)) + "x" + QChar(0xDC00)), QStringLiteral("?x?")},
        TextCase{"Utf8Malformed", utf8(QByteArray("a\xC3(b\xE2\x82", 7)), QStringLiteral("a?(b?")},
        TextCase{"Utf8Overlong", utf8(QByteArray("\xC0\xAF", 2)), QStringLiteral("?")},
        TextCase{"Empty", utf8(""), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableStream, TextCutToSizeCountsCharactersNotUtf8Bytes)
{
    StreamBuilder b = withFields(251, {field("s", FieldType::String, 10)});
    b.listStart().listStart().integer(0).boolean(false);
    // The text must be converted before it is cut. Cyrillic letters take two bytes in UTF-8, so
    // cutting the stored bytes at 10 would leave five letters instead of the ten of the expected
    // word.
    b.utf8Text(QString::fromUtf8("Английский язык").toUtf8()).listEnd().listEnd();
    MemTable t;
    ASSERT_EQ(readInto(t, b.take()), QString());
    EXPECT_EQ(t.fieldAsString("s"), QString::fromUtf8("Английский"));
}

// --- rows: history, statuses, deleted rows, trailing bytes

TEST(TableStream, EarlierEntriesAreKeptBehindTheRowAndNeverShown)
{
    const std::vector<FieldDef> fields = {field("VarNo", FieldType::Integer), field("T19", FieldType::Blob)};
    StreamBuilder b = withFields(251, fields);
    b.listStart();
    // The position in the list decides, not the status: the first entry is the row, and the other
    // two become its history in stream order, although the last is marked as added and has another
    // VarNo.
    b.listStart()
        .entry(fields, {materials::StatusChanged, {qint64(1), QByteArray("new")}}, 251)
        .entry(fields, {materials::StatusUnchanged, {qint64(1), QByteArray("old")}}, 251)
        .entry(fields, {materials::StatusAdded, {qint64(9), Value()}}, 251)
        .listEnd();
    b.listEnd();
    MemTable t;
    ASSERT_EQ(readInto(t, b.take()), QString());
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.fieldBytes("T19"), "new");
    ASSERT_EQ(t.row(0).history.size(), 2u);
    EXPECT_EQ(bytesOf(t.row(0).history[0].values[1]), "old");
    EXPECT_EQ(intOf(t.row(0).history[1].values[0]), 9);
    EXPECT_TRUE(isNull(t.row(0).history[1].values[1]));
}

TEST(TableStream, StatusKeepsItsLowEightBits)
{
    const std::vector<FieldDef> fields = {field("VarNo", FieldType::Integer)};
    StreamBuilder b = withFields(251, fields);
    // 0x0103 is 259; its low byte is 3, the status of a deleted row, so the higher byte must be
    // dropped before the status is judged.
    b.listStart().listStart().int16(0x0103).boolean(false).integer(1).listEnd().listEnd();
    MemTable t;
    ASSERT_EQ(readInto(t, b.take()), QString());
    EXPECT_EQ(t.row(0).entry.status, 3);
    EXPECT_TRUE(t.row(0).deleted());
    // recordCount() counts visible rows only, while the row itself stays in the table and can be
    // reached through row(0).
    EXPECT_EQ(t.recordCount(), 0);
}

TEST(TableStream, DeletedRowIsLoadedButNotVisible)
{
    const std::vector<FieldDef> fields = {field("VarNo", FieldType::Integer)};
    StreamBuilder b = withFields(251, fields);
    b.listStart();
    b.listStart().entry(fields, {materials::StatusDeleted, {qint64(1)}}, 251).listEnd();
    b.listStart().entry(fields, {materials::StatusUnchanged, {qint64(2)}}, 251).listEnd();
    b.listEnd();
    MemTable t;
    ASSERT_EQ(readInto(t, b.take()), QString());
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.recordCount(), 1);
    // The current row is an index among all loaded rows, deleted ones included, so the first
    // visible row is 1 here and not 0.
    EXPECT_EQ(t.currentRow(), 1);
    // The deleted row holds exactly this value, yet locate() must pass over it and report that
    // nothing was found.
    EXPECT_FALSE(t.locate("VarNo", 1));
}

TEST(TableStream, BytesAfterTheRecordsAreIgnored)
{
    const std::vector<FieldDef> fields = {field("VarNo", FieldType::Integer)};
    QByteArray s = tableStream(251, fields, {{qint64(3)}});
    // The reader has to stop at the end of the records list. FF is no tag used in these streams,
    // so trying to read on would not go unnoticed.
    s += QByteArray("\xFF\x05garbage", 9);
    MemTable t;
    ASSERT_EQ(readInto(t, s), QString());
    EXPECT_EQ(t.fieldAsString("VarNo"), "3");
}

TEST(TableStream, StreamOrderOfFieldsWinsOverTheDeclaredOrder)
{
    MemTable t;
    // The declared fields are there to be replaced: after the load the table has the three fields
    // of the stream, in their order and with their types. "Intro" is declared but not in the
    // stream, so its index becomes -1.
    materials::DeclareMaterialsFields(t);
    const std::vector<FieldDef> fields = {field("TESTRTF", FieldType::Memo), field("VarNo", FieldType::SmallInt),
                                          field("SubjID", FieldType::Integer)};
    ASSERT_EQ(readInto(t, tableStream(251, fields, {{QByteArray("x"), qint64(0), qint64(5)}})), QString());
    ASSERT_EQ(t.fieldCount(), 3);
    // The name keeps the spelling of the stream, although it was declared as "TestRTF"; the
    // lookups below still find fields in any letter case.
    EXPECT_EQ(t.fieldDefs()[0].name, "TESTRTF");
    EXPECT_EQ(t.fieldIndex(QStringLiteral("subjid")), 2);
    EXPECT_EQ(t.fieldIndex(QStringLiteral("Intro")), -1);
    EXPECT_EQ(t.fieldAsString("subjid"), "5");
}

TEST(TableStream, ReadsFromTheStartWhereverTheDeviceStands)
{
    const QByteArray s = tableStream(251, {field("VarNo", FieldType::Integer)}, {{qint64(4)}});
    QBuffer buf;
    buf.setData(s);
    buf.open(QIODevice::ReadOnly);
    // The device stands three bytes before its end, so a reader starting there would not even find
    // a complete signature. readInto() cannot be used, because it makes its own buffer at position
    // 0.
    buf.seek(s.size() - 3);
    MemTable t;
    ReadTableStream(t, buf);
    EXPECT_EQ(t.fieldAsString("VarNo"), "4");
}

TEST(TableStream, ViewsAreNotifiedOnceAtTheEndOfALoad)
{
    const std::vector<FieldDef> fields = {field("VarNo", FieldType::Integer)};
    // The second stream loses its last two bytes, the ends of the row's list and of the records
    // list, so that load fails. Views must hear of a failed load too, as it can leave fields and
    // rows changed, and three rows must not cause three signals.
    for (const QByteArray& s : {tableStream(251, fields, {{qint64(1)}, {qint64(2)}, {qint64(3)}}),
                                tableStream(251, fields, {{qint64(1)}}).chopped(2)}) {
        MemTable t;
        QSignalSpy spy(&t, &MemTable::changed);
        readInto(t, s);
        EXPECT_EQ(spy.count(), 1);
    }
}

// --- failures and what they leave behind

struct FailureCase {
    const char* name;
    QByteArray stream;
    QString message;
};

class Failures : public ::testing::TestWithParam<FailureCase> { };

TEST_P(Failures, CarryTheStationsMessage)
{
    MemTable t;
    // The whole message is compared, so a change of wording in the reader shows up here.
    EXPECT_EQ(readInto(t, GetParam().stream), GetParam().message);
}

// withFields() has already closed the field list and written the empty index list, so rest begins
// where the records are due. The hex strings passed in therefore open with 01 for the records and
// 01 for a row, followed by 02 00 for the status and 08 for "not null", then the value.
QByteArray defsThen(const std::vector<FieldDef>& fields, const QByteArray& rest)
{
    StreamBuilder b = withFields(251, fields);
    return b.bytes() + rest;
}

// Type and size are free, so combinations that fail can be written. Everything around the
// definition is complete, so a failure can come only from the definition, unless the caller cuts
// the result.
QByteArray oneDef(const QByteArray& name, const char* type, int size)
{
    StreamBuilder b = header(251);
    b.listStart().text(name).text(type).integer(size).text("").text("").integer(0);
    b.boolean(false).boolean(false).text("Data").text("").listEnd().listStart().listEnd().listStart().listEnd();
    return b.take();
}

// Both definitions are valid on their own; only the second name can clash with the first. The
// message quotes the second spelling: "VarNo" followed by "VARNO" reports VARNO.
QByteArray twoDefs(const QByteArray& a, const QByteArray& b2)
{
    StreamBuilder b = header(251);
    b.listStart().fieldDef(field(a.constData(), FieldType::Integer), 251);
    b.fieldDef(field(b2.constData(), FieldType::Integer), 251).listEnd();
    b.listStart().listEnd().listStart().listEnd();
    return b.take();
}

const std::vector<FieldDef> kOneInt = {field("VarNo", FieldType::Integer)};

// Lengths are four bytes, low byte first: 00CA9A3B announces 1000000000 bytes with one present,
// and FBFFFFFF is -5. A negative length has its own message, while one that is too large ends as a
// read error. "VersionAsInt64" starts from header(100) because that writes no version of its own.
// In "VersionAsText" the literal is split so that the digit 1 does not become part of the escape
// before it.
INSTANTIATE_TEST_SUITE_P(
    All, Failures,
    ::testing::Values(FailureCase{"Empty", "", "Stream read error"},
                      FailureCase{"ShortSignature", "TPF", "Stream read error"},
                      FailureCase{"WrongSignature", "TPF1\x01", "Invalid stream format"},
                      FailureCase{"OnlySignature", "TPF0", "Stream read error"},
                      FailureCase{"VersionAsText",
                                  QByteArray("TPF0\x06\x01"
                                             "1",
                                             7),
                                  "Invalid property value"},
                      FailureCase{"VersionAsInt64", header(100).raw(QByteArray::fromHex("13FB00000000000000")).bytes(),
                                  "Invalid property value"},
                      FailureCase{"VersionCut", QByteArray("TPF0\x03\xFB", 6), "Stream read error"},
                      FailureCase{"NoListStart", header(251).byte(2).bytes(), "Invalid property value"},
                      FailureCase{"NoFieldDefinitions", tableStream(251, {}, {}),
                                  "complects: The stream defines no fields"},
                      FailureCase{"EmptyFieldName", oneDef("", "Integer", 0), "complects: Field name missing"},
                      FailureCase{"DuplicateName", twoDefs("VarNo", "VARNO"), "A component named VARNO already exists"},
                      FailureCase{"IntegerWithSize", oneDef("f", "Integer", 4), "Invalid field size"},
                      FailureCase{"StringNegativeSize", oneDef("f", "String", -1), "Invalid field size"},
                      FailureCase{"BlobNegativeSize", oneDef("f", "Blob", -1), "Invalid field size"},
                      FailureCase{"SizeAsText", header(251).listStart().text("f").text("Integer").text("0").bytes(),
                                  "Invalid property value"},
                      FailureCase{"EndsInDefinition", oneDef("f", "Integer", 0).left(16), "Stream read error"},
                      FailureCase{"EndsBeforeRecords", withFields(251, kOneInt).bytes(), "Stream read error"},
                      FailureCase{"EndsBeforeRecordsListEnd",
                                  defsThen(kOneInt, QByteArray::fromHex("01"
                                                                        "01 0200 08 0207 00")),
                                  "Stream read error"},
                      FailureCase{"RecordWithoutListStart",
                                  defsThen(kOneInt, QByteArray::fromHex("01"
                                                                        "0200 08 0207 00 00")),
                                  "Invalid property value"},
                      FailureCase{"EndsInsideValue",
                                  defsThen(kOneInt, QByteArray::fromHex("01"
                                                                        "01 0200 08 04FF")),
                                  "Stream read error"},
                      FailureCase{"LengthBeyondEnd",
                                  defsThen({field("b", FieldType::Blob)}, QByteArray::fromHex("01"
                                                                                              "01 0200 08 0C00CA9A3B"
                                                                                              "41")),
                                  "Stream read error"},
                      FailureCase{"WideCountBeyondEnd",
                                  defsThen({field("b", FieldType::Blob)}, QByteArray::fromHex("01"
                                                                                              "01 0200 08 12FFFFFF7F"
                                                                                              "4100")),
                                  "Stream read error"},
                      FailureCase{"NegativeLength",
                                  defsThen({field("b", FieldType::Blob)}, QByteArray::fromHex("01"
                                                                                              "01 0200 08 0CFBFFFFFF")),
                                  "Invalid text length (-5)"},
                      FailureCase{"NegativeUtf8Length",
                                  defsThen({field("b", FieldType::Blob)}, QByteArray::fromHex("01"
                                                                                              "01 0200 08 1400000080")),
                                  "Invalid text length (-2147483648)"},
                      FailureCase{"ShortTextBeyondEnd",
                                  defsThen({field("b", FieldType::Blob)}, QByteArray::fromHex("01"
                                                                                              "01 0200 08 06FF41")),
                                  "Stream read error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableStreamFailure, InSignatureOrVersionLeavesTheTableAsItWas)
{
    // Nothing at all, a wrong signature, and a version that begins as a text. In these cases the
    // reader must fail before it touches the table, so the eleven declared fields are still there.
    for (const QByteArray& s : {QByteArray(), QByteArray("TPFX"), QByteArray("TPF0\x06", 5)}) {
        MemTable t;
        materials::DeclareMaterialsFields(t);
        EXPECT_NE(readInto(t, s), QString());
        EXPECT_FALSE(t.isOpen());
        EXPECT_EQ(t.fieldCount(), 11);
        EXPECT_EQ(t.fieldDefs()[0].name, "subjid");
    }
}

TEST(TableStreamFailure, EmptyFieldListLeavesTheDeclaredFieldsAndTheTableClosed)
{
    MemTable t;
    materials::DeclareMaterialsFields(t);
    // The header is valid here and the field list opens, but closes at once. The declared fields
    // may therefore not be dropped when the list opens, only when a first definition follows.
    EXPECT_EQ(readInto(t, tableStream(251, {}, {})), "complects: The stream defines no fields");
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(t.fieldCount(), 11);
}

TEST(TableStreamFailure, InDefinitionsKeepsTheFieldsDefinedSoFarAndOpensTheTable)
{
    MemTable t;
    materials::DeclareMaterialsFields(t);
    // The first definition has replaced the eleven declared fields by the time the second one
    // fails. What was defined until then stays, and a table with at least one field counts as
    // open.
    EXPECT_EQ(readInto(t, twoDefs("VarNo", "varno")), "A component named varno already exists");
    EXPECT_TRUE(t.isOpen());
    ASSERT_EQ(t.fieldCount(), 1);
    EXPECT_EQ(t.fieldDefs()[0].name, "VarNo");
}

TEST(TableStreamFailure, InTheFirstDefinitionLeavesNoFields)
{
    MemTable t;
    materials::DeclareMaterialsFields(t);
    // The declared fields are dropped before the first definition is accepted, so its bad type
    // name leaves none at all, and a table without fields stays closed. An empty list, by
    // contrast, leaves the declared ones in place.
    EXPECT_EQ(readInto(t, oneDef("f", "integer", 0)), "Unknown field type (integer)");
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(t.fieldCount(), 0);
}

TEST(TableStreamFailure, InRecordsKeepsTheCompleteRecordsOnly)
{
    const std::vector<FieldDef> fields = {field("VarNo", FieldType::Integer), field("T19", FieldType::Blob)};
    const QByteArray full = tableStream(
        251, fields, {{qint64(0), QByteArray("a")}, {qint64(1), QByteArray("b")}, {qint64(2), QByteArray("c")}});
    // Cut inside the third record's blob.
    const QByteArray cut = full.left(full.lastIndexOf('c'));
    MemTable t;
    EXPECT_EQ(readInto(t, cut), "Stream read error");
    EXPECT_TRUE(t.isOpen());
    ASSERT_EQ(t.rowCount(), 2);
    // The table is positioned even after a failed load: it stands on the first of the two complete
    // rows and can be searched as usual.
    EXPECT_EQ(t.fieldAsString("VarNo"), "0");
    EXPECT_TRUE(t.locate("VarNo", 1));
    EXPECT_EQ(t.fieldBytes("T19"), "b");
}

TEST(TableStreamFailure, AfterTheRecordsListStartStillCountsAsARecordFailure)
{
    // A failure on the first record of a table: fields, no rows.
    MemTable t;
    // 04 announces a four-byte integer, of which one byte is present. The field list was complete
    // by then, so the table is open although no row was finished.
    EXPECT_EQ(readInto(t, defsThen(kOneInt, QByteArray::fromHex("01"
                                                                "01 0200 08 0401"))),
              "Stream read error");
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(t.fieldCount(), 1);
    EXPECT_EQ(t.rowCount(), 0);
}

// --- the buffer: pieces of 16384 bytes, nothing allocated ahead of the data

// A device that forwards a byte array, hides its length (sequential), and
// records the largest read asked of it.
class Trickle : public QIODevice {
public:
    explicit Trickle(QByteArray data, bool sequential)
        : data_(std::move(data))
        , sequential_(sequential)
    {
        // Unbuffered keeps QIODevice from reading ahead into its own buffer; otherwise readData()
        // would see the sizes chosen by QIODevice and not those asked for by the table reader.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return sequential_; }
    // A sequential device reports 0, so the reader cannot check a declared length against the
    // amount of data that is left.
    qint64 size() const override { return sequential_ ? 0 : data_.size(); }
    bool seek(qint64 pos) override
    {
        // The base class keeps its own position, which has to follow along with at_; readData()
        // takes its data from at_ alone.
        QIODevice::seek(pos);
        at_ = pos;
        return true;
    }
    qint64 largestRead = 0;
    qint64 reads = 0;

protected:
    qint64 readData(char* out, qint64 max) override
    {
        // The size asked for is noted before it is limited to what is left, so it shows the
        // reader's request even at the end of the data.
        largestRead = std::max(largestRead, max);
        ++reads;
        const qint64 n = std::min<qint64>(max, data_.size() - at_);
        // With nothing left the answer is -1, which the caller sees as the end of the data.
        if (n <= 0)
            return -1;
        std::memcpy(out, data_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    bool sequential_;
    qint64 at_ = 0;
};

TEST(TableStreamBuffer, ReadsInPiecesOfTheBufferSize)
{
    const std::vector<FieldDef> fields = {field("VarNo", FieldType::Integer), field("T20", FieldType::Blob),
                                          field("s", FieldType::String, 255)};
    // 200000 bytes are more than twelve pieces of 16384, so the blob has to be put together from
    // several reads even with the largest buffer tried, 50000.
    QByteArray blob(200000, 'p');
    // Every seventh byte gets a value derived from its position, so a piece that was lost,
    // repeated or put in the wrong place would make the comparison fail.
    for (int i = 0; i < blob.size(); i += 7)
        blob[i] = char(i & 0xFF);
    const QByteArray s = tableStream(251, fields, {{qint64(1), blob, cp("Привет")}, {qint64(2), blob, Value()}});
    for (bool sequential : {false, true}) {
        for (int bufferSize : {0, 100, 16384, 50000}) {
            Trickle dev(s, sequential);
            MemTable t;
            materials::StreamFormat format;
            format.bufferSize = bufferSize;
            ReadTableStream(t, dev, format);
            // 16384 is the lower limit: 0 and 100 are raised to it, while 50000 is used as given.
            // Equality also shows that the blob is not fetched by one larger read of its own.
            EXPECT_EQ(dev.largestRead, std::max(bufferSize, 16384));
            ASSERT_EQ(t.rowCount(), 2);
            // The second row is checked because its blob begins wherever the first row ended
            // within a piece, not near the start of the data.
            EXPECT_EQ(bytesOf(t.row(1).entry.values[1]), blob);
            EXPECT_EQ(t.fieldAsString("s"), QString::fromUtf8("Привет"));
        }
    }
}

TEST(TableStreamBuffer, UnicodeTextsAcrossPieceBoundaries)
{
    // Long texts whose multi-byte characters straddle the 16384-byte pieces.
    const QString text = QString::fromUtf8("Ёжик ").repeated(9000);
    const std::vector<FieldDef> fields = {field("a", FieldType::Memo), field("b", FieldType::Memo)};
    StreamBuilder b = withFields(251, fields);
    b.listStart().listStart().integer(0).boolean(false).utf8Text(text.toUtf8());
    // The boolean is the null flag of the second field. One repeat of the text is five characters
    // and nine UTF-8 bytes, so the first value has 81000 bytes and this one 90000; both run
    // through several pieces. Memo fields are not cut, so the texts must return whole.
    b.boolean(false).wideText(text).listEnd().listEnd();
    MemTable t;
    ASSERT_EQ(readInto(t, b.take()), QString());
    EXPECT_EQ(t.fieldAsString("a"), text);
    EXPECT_EQ(t.fieldAsString("b"), text);
}

TEST(TableStreamBuffer, DeclaredLengthOnAnUnsizedDeviceGrowsOnlyWithTheData)
{
    // 1 GiB declared, 3 bytes present: the reader must fail, not allocate.
    const QByteArray s = defsThen({field("b", FieldType::Blob)}, QByteArray::fromHex("01"
                                                                                     "01 0200 08 0C00000040"
                                                                                     "414243"));
    // The sequential form matters: a device that knew its size would let the reader reject the
    // length at once, without showing how it behaves when it must find the end by reading.
    Trickle dev(s, true);
    MemTable t;
    try {
        ReadTableStream(t, dev);
        FAIL() << "no error";
    } catch (const MaterialsError& e) {
        EXPECT_EQ(e.message(), "Stream read error");
    }
    // Fetching the declared 1 GiB in pieces of 16384 bytes would take 65536 reads. The reader has
    // to give up at the first read that brings nothing.
    EXPECT_LT(dev.reads, 10);
}

} // namespace

namespace {

TEST(TableStreamFile, FileThatCannotBeOpenedNamesItsFullPath)
{
    QTemporaryDir dir;
    MemTable t;
    for (const char* name : {"missing.tmp", "folder.tmp"}) {
        // This path exists but is a folder, so opening it fails for another reason than the
        // missing file, and the message must carry that reason.
        if (QByteArray(name) == "folder.tmp")
            QDir(dir.path()).mkdir(name);
        const QString p = dir.filePath(QString::fromLatin1(name));
        try {
            // One table serves both names, since neither call gets as far as reading a stream.
            materials::LoadTableFromFile(t, p);
            ADD_FAILURE() << name;
        } catch (const MaterialsError& e) {
            // The path appears in full between double quotes, followed by the system's own text
            // for the error. That text comes from the platform, so the expected strings hold for
            // Unix-like systems with English messages.
            EXPECT_EQ(e.message(),
                      QStringLiteral("Cannot open file \"%1\". %2")
                          .arg(p, QByteArray(name) == "folder.tmp" ? "Is a directory" : "No such file or directory"));
        }
    }
}

} // namespace
