/*
 * Replays a page's content stream to work out how far each shown text sits from its proper place
 * when the closing kerning of a TJ array with an empty string is dropped. The walk keeps the
 * matrices and text settings that turn such a number into page units, and adds up the loss until
 * the line is placed again. Each text shown records the loss gathered before it.
 */
#include "lostkerning.h"

// qpdf's headers read this macro, so it has to stand above the first of them.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <array>
#include <cmath>
#include <exception>
#include <string>

namespace pdfinternal {
namespace {

// The linear part of a matrix, row-vector convention as PDF writes it.
struct Linear {
    double a = 1, b = 0, c = 0, d = 1;
    // Applies this matrix first and then `o`; swapping the two gives a different result once
    // rotation or uneven scaling is involved.
    Linear times(const Linear &o) const
    {
        return { a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d };
    }
    // Translation is left out: what is mapped is a distance, which moving the origin does not
    // change.
    QPointF map(double x, double y) const { return { x * a + y * c, x * b + y * d }; }
};

// What q saves and Q restores. The text matrix and the gathered loss stay outside it.
struct GraphicsState {
    Linear ctm;
    double fontSize = 0;
    double horizontalScale = 1;
};

class ContentWalk : public QPDFObjectHandle::ParserCallbacks {
public:
    std::vector<QPointF> shifts; // one per text object the engine makes
    bool anyShift = false;

    void handleObject(QPDFObjectHandle object) override
    {
        // Operands come before their operator in a content stream, so they are collected until one
        // arrives and cleared after it.
        if (!object.isOperator()) {
            m_operands.push_back(object);
            return;
        }
        operate(object.getOperatorValue());
        m_operands.clear();
    }
    void handleEOF() override {}

private:
    std::vector<QPDFObjectHandle> m_operands;
    std::vector<GraphicsState> m_stack;
    GraphicsState m_state;
    Linear m_textMatrix;
    QPointF m_lost; // what the engine dropped since the line was last placed

    double number(size_t i)
    {
        return i < m_operands.size() && m_operands[i].isNumber() ? m_operands[i].getNumericValue() : 0.0;
    }
    bool nonEmptyString(size_t i)
    {
        return i < m_operands.size() && m_operands[i].isString() && !m_operands[i].getStringValue().empty();
    }
    void shows()
    {
        // An entry is added even for a zero shift, so that indexes keep matching the text objects.
        shifts.push_back(m_lost);
        anyShift = anyShift || !m_lost.isNull();
    }

    void operate(const std::string &op)
    {
        if (op == "q") {
            m_stack.push_back(m_state);
        } else if (op == "Q") {
            // A Q without a matching q is ignored.
            if (!m_stack.empty()) {
                m_state = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "cm" && m_operands.size() == 6) {
            // The new matrix goes in front of the current one, as row vectors pass through it
            // first.
            m_state.ctm = Linear { number(0), number(1), number(2), number(3) }.times(m_state.ctm);
        } else if (op == "BT") {
            m_textMatrix = {};
            m_lost = {};
        } else if (op == "Tm" && m_operands.size() == 6) {
            m_textMatrix = { number(0), number(1), number(2), number(3) };
            m_lost = {};
        } else if (op == "Td" || op == "TD" || op == "T*") {
            // These place a new line from the line's start, which discards the loss, but leave the
            // linear part of the text matrix as it is.
            m_lost = {};
        } else if (op == "Tf" && m_operands.size() == 2) {
            m_state.fontSize = number(1);
        } else if (op == "Tz" && m_operands.size() == 1) {
            m_state.horizontalScale = number(0) / 100.0;
        } else if (op == "Tj") {
            if (nonEmptyString(0))
                shows();
        } else if (op == "'") {
            m_lost = {};
            if (nonEmptyString(0))
                shows();
        } else if (op == "\"") {
            m_lost = {};
            // Two spacing numbers precede the string, which makes it operand 2.
            if (nonEmptyString(2))
                shows();
        } else if (op == "TJ" && m_operands.size() == 1 && m_operands[0].isArray()) {
            showArray(m_operands[0]);
        }
    }

    void showArray(QPDFObjectHandle array)
    {
        bool text = false, empty = false;
        double trailing = 0;
        const int n = array.getArrayNItems();
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle item = array.getArrayItem(i);
            if (item.isString()) {
                if (item.getStringValue().empty()) {
                    empty = true;
                } else {
                    text = true;
                    // Only numbers after the last non-empty string count as trailing; those before
                    // it are already in the text's layout.
                    trailing = 0;
                }
            } else if (item.isNumber() && text) {
                trailing += item.getNumericValue();
            }
        }
        if (!text)
            return;
        // Recorded before the loss grows: this array's trailing kerning displaces the text after
        // it, not its own.
        shows();
        if (!empty || trailing == 0)
            return;
        // Kerning is in thousandths of the font size and positive values move left. In [(A) -500
        // ()] at size 12 and scale 1, the loss is 500 / 1000 * 12 = 6 to the right.
        const double along = -trailing / 1000.0 * m_state.fontSize * m_state.horizontalScale;
        m_lost += m_textMatrix.times(m_state.ctm).map(along, 0);
    }
};

} // namespace

std::vector<QPointF> lostKerningShifts(const QByteArray &bytes, const QByteArray &password, int page)
{
    if (bytes.isEmpty() || page < 0)
        return {};
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("document", bytes.constData(), size_t(bytes.size()),
            password.isEmpty() ? nullptr : password.constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (size_t(page) >= pages.size())
            return {};
        ContentWalk walk;
        pages[size_t(page)].parseContents(&walk);
        // An empty result covers both a page without shifts and, as below, a document that cannot
        // be read.
        if (!walk.anyShift)
            return {};
        return walk.shifts;
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace pdfinternal
