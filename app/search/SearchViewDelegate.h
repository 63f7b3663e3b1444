#pragma once

#include "platform/ui/controllers/ViewController.h"

// Told when the search screen is done.
class SearchViewDelegate {
public:
    virtual ~SearchViewDelegate() = default;
    virtual void searchViewDidFinish(ui::ViewController& search) = 0;
};
