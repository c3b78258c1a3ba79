// The banner panel beside the download dialog and the About box.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class UiHost;

class PanelCtrl {
public:
    void setText(const std::u16string &text) { m_text = text; }
    void setColour(uint32_t colour) { m_colour = colour; }
    const std::u16string &text() const { return m_text; }
    uint32_t colour() const { return m_colour; }

    // The text broken at blanks into lines of at most columns characters (a longer word is
    // cut), each centred; '&' is an ordinary character.
    std::vector<std::u16string> layout(size_t columns) const;
    // One complete drawing of the panel on the host.
    void draw(UiHost &ui) const;

    // Width of the panel in character cells.
    static constexpr size_t kColumns = 24;

private:
    std::u16string m_text;
    uint32_t m_colour = 0;
};

class CAboutDlg {
public:
    int DoModal(UiHost &ui);
};
