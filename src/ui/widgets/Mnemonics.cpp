#include "ui/widgets/Mnemonics.h"

#include <QAction>
#include <QMenu>
#include <QSet>

namespace tessival::ui {

namespace {

// The index of the character after a lone '&', or -1.
qsizetype MnemonicAt(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return i + 1;
        ++i; // "&&" is a literal ampersand
    }
    return -1;
}

qsizetype FreeLetter(const QString& text, const QSet<QChar>& taken)
{
    const auto free = [&](qsizetype i) {
        return text[i].isLetterOrNumber() && !taken.contains(text[i].toLower());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
        if (wordStart && free(i))
            return i;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (free(i))
            return i;
    }
    return -1;
}

} // namespace

void AssignMnemonics(QMenu& menu)
{
    const QList<QAction*> actions = menu.actions();
    QSet<QChar> taken;
    for (const QAction* action : actions) {
        const qsizetype at = MnemonicAt(action->text());
        if (at >= 0)
            taken.insert(action->text()[at].toLower());
    }
    for (QAction* action : actions) {
        if (action->menu())
            AssignMnemonics(*action->menu());
        const QString text = action->text();
        if (action->isSeparator() || text.isEmpty() || MnemonicAt(text) >= 0)
            continue;
        const qsizetype at = FreeLetter(text, taken);
        if (at < 0)
            continue;
        taken.insert(text[at].toLower());
        QString marked;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (i == at)
                marked += QLatin1Char('&');
            marked += text[i];
            if (text[i] == QLatin1Char('&'))
                marked += QLatin1Char('&'); // a literal ampersand (the text had no mnemonic)
        }
        action->setText(marked);
    }
}

} // namespace tessival::ui
