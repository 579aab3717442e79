/*
 * Switches every widget between the palette the application had and a red-on-black one, and keeps
 * a flag that self-painted pictures read through NightColours(). ApplyNightColours saves the day
 * palette on its first call, sets the flag, installs the palette and asks each top-level window to
 * repaint. TintRed is called by painting code after a picture is drawn, to turn that area red.
 */
#include "app/night_colours.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <optional>

namespace qdm {
namespace {

bool g_night = false;
// Filled once, on the first ApplyNightColours call whether it turns night on or off, so that every
// later call can restore it.
std::optional<QPalette> g_dayPalette;

}  // namespace

bool NightColours() {
    return g_night;
}

QPalette NightPalette() {
    QPalette p;
    const QColor black(0, 0, 0);
    const QColor ground(24, 0, 0);
    const QColor text(200, 20, 20);
    const QColor dim(100, 0, 0);
    // Active and Inactive get the same colours so a window losing focus keeps its look; Disabled
    // is set apart below with dimmer text.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, ground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, black);
        p.setColor(group, QPalette::AlternateBase, ground);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, QColor(40, 0, 0));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, QColor(255, 40, 40));
        p.setColor(group, QPalette::Highlight, QColor(110, 0, 0));
        p.setColor(group, QPalette::HighlightedText, QColor(255, 60, 60));
        p.setColor(group, QPalette::ToolTipBase, black);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, dim);
        p.setColor(group, QPalette::Light, QColor(90, 0, 0));
        p.setColor(group, QPalette::Midlight, QColor(70, 0, 0));
        p.setColor(group, QPalette::Mid, QColor(50, 0, 0));
        p.setColor(group, QPalette::Dark, QColor(30, 0, 0));
        p.setColor(group, QPalette::Shadow, black);
        p.setColor(group, QPalette::Link, text);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, ground);
    p.setColor(QPalette::Disabled, QPalette::Base, black);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(30, 0, 0));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    return p;
}

void ApplyNightColours(bool on) {
    // Saved only the first time: saving again while night is on would store the night palette as
    // the day one.
    if (!g_dayPalette)
        g_dayPalette = QApplication::palette();
    g_night = on;
    QApplication::setPalette(on ? NightPalette() : *g_dayPalette);
    // Repaint so that pictures the program draws itself read the new flag at once.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->update();
}

// save/restore keep the caller's painter state; dropping the transform and clip makes `area` count
// in the painter's untransformed coordinates and tints all of it.
void TintRed(QPainter& painter, const QRect& area, bool invert) {
    painter.save();
    painter.resetTransform();
    painter.setClipping(false);
    if (invert) {
        // Difference with white gives 255 minus each channel, so light becomes dark before the
        // tint.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.fillRect(area, Qt::white);
    }
    // Multiply by (255,0,0) keeps red and zeroes green and blue: a grey of (128,128,128) becomes
    // (128,0,0).
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillRect(area, QColor(255, 0, 0));
    painter.restore();
}

}  // namespace qdm
