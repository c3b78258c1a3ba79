// Banner panel layout and the About box.
#include "Panel.h"

#include "Host.h"
#include "Resources.h"

std::vector<std::u16string> PanelCtrl::layout(size_t columns) const
{
    std::vector<std::u16string> lines;
    if (columns == 0)
        return lines;
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t c : m_text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);

    std::u16string line;
    auto flush = [&] {
        if (line.empty())
            return;
        size_t left = (columns - line.size()) / 2;
        lines.push_back(std::u16string(left, u' ') + line);
        line.clear();
    };
    for (std::u16string w : words) {
        while (w.size() > columns) {
            flush();
            line = w.substr(0, columns);
            flush();
            w.erase(0, columns);
        }
        if (w.empty())
            continue;
        if (!line.empty() && line.size() + 1 + w.size() > columns)
            flush();
        line += line.empty() ? w : u" " + w;
    }
    flush();
    return lines;
}

void PanelCtrl::draw(UiHost &ui) const { ui.setPanel(layout(kColumns), m_colour); }

int CAboutDlg::DoModal(UiHost &ui)
{
    return ui.messageBox(std::u16string(res::kAboutProduct) + u"\n" + res::kAboutNotice, res::kAboutCaption, mb::OK);
}
