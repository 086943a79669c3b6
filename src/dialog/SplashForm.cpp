/*
 * Builds a small start-up window with a painted picture, a title, a loading text, the version and
 * a progress bar. All of it is set up in the constructor, which looks up the language texts at
 * that moment, so they must be loaded before and do not change afterwards. The bar PB1 is left for
 * other code to move.
 */
#include "SplashForm.h"

#include "language/Language.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace dialog {
namespace {

// Three envelopes fanned out over a blue disc: the window's picture.
QPixmap splashPicture()
{
    QPixmap picture(96, 96);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2b, 0x57, 0x9a));
    painter.drawEllipse(QRectF(4, 4, 88, 88));
    painter.setPen(QPen(QColor(0x2b, 0x57, 0x9a), 2));
    for (int i = 0; i < 3; ++i) {
        painter.save();
        // The origin moves to (48, 52) before the turn, so the envelopes fan out around one point,
        // at -18, 0 and 18 degrees.
        painter.translate(48, 52);
        painter.rotate(-18 + 18 * i);
        // Centred on the origin, so the envelope turns about its own middle.
        const QRectF body(-26, -17, 52, 34);
        // The upright middle one is white; the third is drawn last and lies on top.
        painter.setBrush(i == 1 ? Qt::white : QColor(0xdd, 0xe7, 0xf5));
        painter.drawRect(body);
        painter.drawPolyline(QPolygonF{body.topLeft(), QPointF(0, 2), body.topRight()});
        painter.restore();
    }
    return picture;
}

}   // namespace

SplashForm::SplashForm(int majorVersion, int minorVersion, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint),
      PB1(new QProgressBar(this)),
      Picture1(new QLabel(this)),
      Label1(new QLabel(u"Corvane Mass Mailer"_s, this)),
      Label3(new QLabel(this)),
      lblVersion(new QLabel(this))
{
    setObjectName(u"SplashForm"_s);
    Picture1->setObjectName(u"Picture1"_s);
    Label1->setObjectName(u"Label1"_s);
    Label3->setObjectName(u"Label3"_s);
    lblVersion->setObjectName(u"lblVersion"_s);
    PB1->setObjectName(u"PB1"_s);

    Label3->setText(LangText(Text::Loading));
    lblVersion->setText(LangText(Text::Version) + u' ' + QString::number(majorVersion) + u'.'
                        + QString::number(minorVersion));

    // Without this attribute a QWidget subclass does not paint the background and border of its
    // style sheet.
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this object, so the labels inside do not get the border; it must match
    // the object name set above.
    setStyleSheet(u"QWidget#SplashForm { background: white; border: 1px solid #2b579a; }"_s);
    Picture1->setPixmap(splashPicture());
    QFont title = Label1->font();
    title.setPointSizeF(title.pointSizeF() * 1.8);
    title.setBold(true);
    Label1->setFont(title);
    Label1->setStyleSheet(u"color: #2b579a;"_s);
    lblVersion->setStyleSheet(u"color: #4a4f57;"_s);
    PB1->setTextVisible(false);

    auto *texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(Label1);
    texts->addWidget(Label3);
    texts->addWidget(lblVersion);
    texts->addStretch();
    auto *top = new QHBoxLayout;
    top->setSpacing(18);
    top->addWidget(Picture1);
    top->addLayout(texts, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addLayout(top);
    layout->addWidget(PB1);
    // Fixes the width alone; the height follows from the layout.
    setFixedWidth(440);
}

}   // namespace dialog
