#include "font_check.h"

#include <QFont>
#include <QSet>

#include <fontconfig/fontconfig.h>

namespace tessaro {

QString designed_cjk_characters() {
    // The texts as the windows show them; the characters are what matters.
    const QStringList texts = {
        QStringLiteral("打印选项"), QStringLiteral("打印信息"), QStringLiteral("共有:2000组"),
        QStringLiteral("开始页数:1"), QStringLiteral("结束页数:700页"), QStringLiteral("每页有:156组"),
        QStringLiteral("选项"), QStringLiteral("自定义"), QStringLiteral("从到页"), QStringLiteral("全部"),
        QStringLiteral("打  印"), QStringLiteral("取  消"), QStringLiteral("系统提示"), QStringLiteral("输入错误"),
        QStringLiteral("所输入的数据类型不对"), QStringLiteral("打印开始页数不能为0"), QStringLiteral("打印结束页数不能为0"),
        QStringLiteral("阅读上一页"), QStringLiteral("阅读下一页"), QStringLiteral("选择端口:"), QStringLiteral("选择COM"),
        QStringLiteral("\u25A0"), QStringLiteral("\uFF1F"),
    };
    QString chars;
    QSet<char32_t> seen;
    for (const QString& t : texts)
        for (const auto code : t.toUcs4()) {
            const auto c = static_cast<char32_t>(code);
            if (c > 0x7E && !seen.contains(c)) {
                seen.insert(c);
                chars += QString::fromUcs4(&c, 1);
            }
        }
    return chars;
}

QStringList families_covering(const QString& text) {
    // Fontconfig keeps each font's character set in its cache: listing the fonts whose set holds
    // the text reads that cache only. Asking Qt instead (a font per family, then its glyphs) opens
    // and keeps every CJK family's file, tens of megabytes on a system with Noto CJK.
    FcCharSet* chars = FcCharSetCreate();
    for (const auto code : text.toUcs4()) FcCharSetAddChar(chars, static_cast<FcChar32>(code));
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcCharSetDestroy(chars); // the pattern holds its own reference
    FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, wanted); // the configuration Qt uses
    QStringList found;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(family));
        if (!found.contains(name)) found << name;
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);
    found.sort();
    return found;
}

void substitute_designed_fonts() {
    // The designed faces are Chinese serif fonts whose Latin letters are half-width and fixed-pitch;
    // the table lines align by blanks, so map them to such a face explicitly.
    const QStringList faces = {QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Noto Sans Mono CJK TC"),
                               QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("WenQuanYi Zen Hei Mono"),
                               QStringLiteral("DejaVu Sans Mono")};
    for (const char* name : {"新宋体", "宋体", "Song typeface"}) QFont::insertSubstitutions(QString::fromUtf8(name), faces);
}

QString missing_cjk_font_warning() {
    if (!families_covering(designed_cjk_characters()).isEmpty()) return {};
    return QStringLiteral("tessaro: no installed font shows the program's Chinese texts (the print options "
                          "window, tooltips and the table's marks show empty boxes); install fonts-wqy-microhei "
                          "(or fonts-noto-cjk)");
}

} // namespace tessaro
