#pragma once
// The detail tables as assistive technology sees them: the columns the user
// sees, in the order shown, under their titles; one row per item row; the
// current item row selected.
class TDBGridView;

// Installs (once) the accessibility factory of the detail tables; called by
// every detail table as it is made.
void installDetailAccessibility();
