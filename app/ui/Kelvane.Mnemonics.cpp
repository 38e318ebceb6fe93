/*
 * Takes the "&" marks out of menu captions, and puts them into names so that each gets a letter of
 * its own while one is free.
 */
#include "Kelvane.Mnemonics.h"

#include <QSet>

namespace kelvane {

QString PlainCaption(const QString& ACaption) {
    QString s;
    s.reserve(ACaption.size());
    for (qsizetype i = 0; i < ACaption.size(); ++i) {
        // "&&" gives one "&"; a lone "&" only marks the next character.
        if (ACaption[i] == u'&' && ++i == ACaption.size()) break;
        s += ACaption[i];
    }
    return s;
}

QStringList MnemonicCaptions(const QStringList& ANames) {
    QSet<QChar> taken;
    QStringList captions;
    captions.reserve(ANames.size());
    for (const QString& name : ANames) {
        QString caption;
        bool marked = false;
        for (const QChar c : name) {
            if (c == u'&') {
                caption += QStringLiteral("&&");
                continue;
            }
            // Letters are compared in upper case: after "North" has taken N, "new" passes over its
            // n and becomes "n&ew". Only the first free one is marked.
            if (!marked && c.isLetterOrNumber() && !taken.contains(c.toUpper())) {
                taken.insert(c.toUpper());
                caption += u'&';
                marked = true;
            }
            caption += c;
        }
        captions.push_back(caption);
    }
    return captions;
}

}  // namespace kelvane
