/*
 * Checks a print window's choice of every sheet or a sheet range against a record count `ji_ge`,
 * and builds the PrintAnswer the window acts on. validate_print_options sends the choice to
 * print_all or print_range. print_range sorts each typed sheet number into an Entry kind through
 * first_sheet and last_sheet, gathers one translated message for each problem, and cuts a last
 * sheet beyond the records down to the last real sheet. The shared helpers turn `ji_ge` into a
 * sheet count and into the two captions.
 */
#include "print_options.h"

#include "records/number_text.h"

#include <QCoreApplication>

namespace tessaro {

namespace {

constexpr const char* kEmptyEntry = QT_TRANSLATE_NOOP("tessaro::Form3", "输入错误");
constexpr const char* kNotANumber = QT_TRANSLATE_NOOP("tessaro::Form3", "所输入的数据类型不对");
constexpr const char* kFirstIsZero = QT_TRANSLATE_NOOP("tessaro::Form3", "打印开始页数不能为0");
constexpr const char* kLastIsZero = QT_TRANSLATE_NOOP("tessaro::Form3", "打印结束页数不能为0");
constexpr const char* kFirstOutOfRange = QT_TRANSLATE_NOOP("tessaro::Form3", "打印开始页数超出范围");
constexpr const char* kLastOutOfRange = QT_TRANSLATE_NOOP("tessaro::Form3", "打印结束页数超出范围");

// The window's messages in the language it speaks.
QString text(const char* message) { return QCoreApplication::translate("tessaro::Form3", message); }

// How a typed sheet number reads: a usable sheet, not a number, zero, or out of range. print_range
// picks its messages from this kind.
enum class Entry { Sheet, NotANumber, Zero, OutOfRange };

struct SheetEntry {
    Entry kind = Entry::NotANumber;
    double value = 0.0;
};

// The first sheet counts from 1; it and the sheet before it must fit 16 bits, so that it can
// never wrap into another sheet.
SheetEntry first_sheet(const QString& text) {
    const std::optional<double> value = parse_number(text.toStdString());
    if (!value) return {Entry::NotANumber};
    if (*value == 0.0) return {Entry::Zero};
    // The check covers both the value and the value less one, because print_range stores the start
    // as `first.value - 1.0` in `dakai`. A start that fits while the number before it does not is
    // refused here rather than failing later.
    if (!to_int16(*value) || !to_int16(*value - 1.0)) return {Entry::OutOfRange};
    return {Entry::Sheet, *value};
}

// Any last sheet beyond the records is the last sheet of the records, however large.
SheetEntry last_sheet(const QString& text, int limit) {
    const std::optional<double> value = parse_number(text.toStdString());
    if (!value) return {Entry::NotANumber};
    if (*value == 0.0) return {Entry::Zero};
    // A last sheet above `limit` is taken without the 16-bit check, however large, since
    // print_range lowers it to `limit` before converting it.
    if (*value > limit) return {Entry::Sheet, *value};
    if (!to_int16(*value)) return {Entry::OutOfRange};
    return {Entry::Sheet, *value};
}

PrintAnswer print_all(int ji_ge) {
    PrintAnswer answer;
    answer.closes = true;
    // `ji_ge` of 1 or less cancels printing; records_caption shows `ji_ge - 1` records, so 1 means
    // none.
    if (ji_ge <= 1) {
        answer.dayinlin = kPrintAnswerCancel;
        return answer;
    }
    answer.dayinlin = kPrintAnswerPrint;
    answer.dakai = 0;
    // Prints every sheet: `dakai` 0 as the start, `dajie` the sheet count.
    answer.dajie = static_cast<int16_t>(sheet_count(ji_ge));
    return answer;
}

PrintAnswer print_range(const QString& first_text, const QString& last_text, int ji_ge) {
    PrintAnswer answer;
    // An empty box gives only kEmptyEntry; neither number is parsed.
    if (first_text.isEmpty() || last_text.isEmpty()) {
        answer.messages << text(kEmptyEntry);
        return answer;
    }
    // The highest sheet allowed. With `ji_ge` 25 and kRecordsPerSheet 10, this gives 25 / 10 + 1 =
    // 3.
    const int limit = ji_ge / kRecordsPerSheet + 1;
    const SheetEntry first = first_sheet(first_text);
    const SheetEntry last = last_sheet(last_text, limit);
    if (first.kind != Entry::Sheet || last.kind != Entry::Sheet) {
        // Both boxes can add messages, in this order: the wrong-type message once for either box,
        // then the start's message, then the end's. A box that is not a number gets the wrong-type
        // message and also its zero message.
        if (first.kind == Entry::NotANumber || last.kind == Entry::NotANumber) answer.messages << text(kNotANumber);
        if (first.kind == Entry::NotANumber || first.kind == Entry::Zero) answer.messages << text(kFirstIsZero);
        if (first.kind == Entry::OutOfRange) answer.messages << text(kFirstOutOfRange);
        if (last.kind == Entry::NotANumber || last.kind == Entry::Zero) answer.messages << text(kLastIsZero);
        if (last.kind == Entry::OutOfRange) answer.messages << text(kLastOutOfRange);
        return answer;
    }
    double last_value = last.value;
    if (last_value > limit) {
        last_value = limit;
        // `corrected_last` carries the lowered value back, so the window can show the sheet that
        // will really end the print.
        answer.corrected_last = QString::number(limit);
    }
    // `closes` is set true only here and in print_all, so a failed check leaves it unchanged.
    answer.closes = true;
    answer.dayinlin = kPrintAnswerPrint;
    answer.dajie = *to_int16(last_value);
    // The start is stored one lower than typed (sheet 1 becomes 0), as in print_all. first_sheet
    // has already proved that this value converts.
    answer.dakai = *to_int16(first.value - 1.0);
    return answer;
}

} // namespace

int sheet_count(int ji_ge) {
    const int whole = ji_ge / kRecordsPerSheet;
    // Rounds up. With kRecordsPerSheet 10, `ji_ge` 25 gives 2 whole sheets and a remainder of 5,
    // so 3 sheets.
    return ji_ge % kRecordsPerSheet == 0 ? whole : whole + 1;
}

QString records_caption(int ji_ge) {
    return text(QT_TRANSLATE_NOOP("tessaro::Form3", "共有:%1组")).arg(ji_ge - 1);
}

QString sheets_caption(int ji_ge) {
    return text(QT_TRANSLATE_NOOP("tessaro::Form3", "结束页数:%1页")).arg(sheet_count(ji_ge));
}

PrintAnswer validate_print_options(bool range_selected, const QString& first, const QString& last, int ji_ge) {
    return range_selected ? print_range(first, last, ji_ge) : print_all(ji_ge);
}

} // namespace tessaro
