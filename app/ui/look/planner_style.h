#pragma once

#include <QProxyStyle>

namespace velorin::theme {

// Fusion drawn in the theme's looks: the shared button kinds, segments, icon buttons, fields,
// frames, thin scroll bars, menus, the date picker's calendar, tooltips and the text roles,
// chosen by the dynamic properties the kit sets (setButtonKind, setPanelKind, setTextRole,
// "segment", and flags such as "compact"); each kind has one look function in the source. No
// widget of the program sets a style sheet: a sheet makes Qt match its rules against every
// widget as it is polished, which cost a third of a page's first build. Push buttons take the focus from the keyboard only, like the
// kit's own buttons, so a click leaves no focus ring behind on them; fields the wheel changes
// change only while focused (wheel_guard.h).
class PlannerStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::polish;
    using QProxyStyle::QProxyStyle;

    void polish(QWidget* widget) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    bool drawPushButton(ControlElement element, const QStyleOption* option, QPainter* painter,
                        const QWidget* widget) const;
};

} // namespace velorin::theme
