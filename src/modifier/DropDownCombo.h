#pragma once
// A combo box that tells its owner right before its list drops down, so the owner can
// fill the list with what is current at that moment.

#include <QComboBox>
#include <functional>

class TDropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;

    void showPopup() override
    {
        if (OnDropDown) OnDropDown();
        QComboBox::showPopup();
    }
};
