#include "ui/widgets/Mnemonics.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QSet>
#include <vector>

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

// Where in `text` a mnemonic may go, best first: the first letters of its words, then any other
// letter or digit; one place for each key.
std::vector<qsizetype> Candidates(const QString& text)
{
    std::vector<qsizetype> places;
    QSet<QChar> keys;
    const auto consider = [&](qsizetype i) {
        if (text[i].isLetterOrNumber() && !keys.contains(text[i].toLower())) {
            keys.insert(text[i].toLower());
            places.push_back(i);
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == 0 || !text[i - 1].isLetterOrNumber())
            consider(i);
    }
    for (qsizetype i = 0; i < text.size(); ++i)
        consider(i);
    return places;
}

QString Marked(const QString& text, qsizetype at)
{
    QString marked;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == at)
            marked += QLatin1Char('&');
        marked += text[i];
        if (text[i] == QLatin1Char('&'))
            marked += QLatin1Char('&'); // a literal ampersand (the text had no mnemonic)
    }
    return marked;
}

// Gives each item a key no other item of the menu has: an item takes its best free place, or
// moves an earlier item to another of its places so that both have one (a matching, so a long
// menu whose first choices collide still gives every item a key where the letters allow).
class KeyMatching final {
public:
    KeyMatching(const QList<QAction*>& items, QSet<QChar> taken)
        : taken_(std::move(taken))
    {
        for (const QAction* item : items) {
            texts_.push_back(item->text());
            places_.push_back(Candidates(texts_.back()));
        }
        chosen_.assign(texts_.size(), -1);
        for (std::size_t item = 0; item < texts_.size(); ++item) {
            QSet<QChar> tried;
            Place(item, tried);
        }
    }

    qsizetype Chosen(std::size_t item) const { return chosen_[item]; }

private:
    // A free place first, as a menu without collisions would have it; only then a move.
    bool Place(std::size_t item, QSet<QChar>& tried)
    {
        for (const qsizetype at : places_[item]) {
            const QChar key = texts_[item][at].toLower();
            if (!taken_.contains(key) && !owners_.contains(key)) {
                owners_[key] = item;
                chosen_[item] = at;
                return true;
            }
        }
        for (const qsizetype at : places_[item]) {
            const QChar key = texts_[item][at].toLower();
            if (taken_.contains(key) || tried.contains(key))
                continue;
            tried.insert(key);
            const auto holder = owners_.constFind(key);
            if (holder == owners_.constEnd() || Place(holder.value(), tried)) {
                owners_[key] = item;
                chosen_[item] = at;
                return true;
            }
        }
        return false;
    }

    QSet<QChar> taken_;
    std::vector<QString> texts_;
    std::vector<std::vector<qsizetype>> places_;
    std::vector<qsizetype> chosen_;
    QHash<QChar, std::size_t> owners_;
};

} // namespace

void AssignMnemonics(QMenu& menu)
{
    QSet<QChar> taken;
    QList<QAction*> open;
    for (QAction* action : menu.actions()) {
        if (action->menu())
            AssignMnemonics(*action->menu());
        const QString text = action->text();
        if (action->isSeparator() || text.isEmpty())
            continue;
        const qsizetype at = MnemonicAt(text);
        if (at >= 0)
            taken.insert(text[at].toLower());
        else
            open << action;
    }
    const KeyMatching matching(open, taken);
    for (qsizetype item = 0; item < open.size(); ++item) {
        const qsizetype at = matching.Chosen(static_cast<std::size_t>(item));
        if (at >= 0)
            open[item]->setText(Marked(open[item]->text(), at));
    }
}

} // namespace tessival::ui
