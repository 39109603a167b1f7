// forms.h: the forms a kernel is built in (the plain form, always built,
// and the vector forms of the CPUs that have them), and the one probe of
// the CPU that says which of them this machine runs.
//
// A kernel family with a vector form keeps that form in files of its own,
// named `<family>_<form>.cc` and compiled with the form's flags alone (the
// CMake function kohalf_form_sources); nothing else is built with those
// flags. The family chooses its form once, when an object becomes ready
// (or when its table is made), from BestForm(), and stores the routine it
// will run. A family's per-form entry, which the tests call to compare the
// forms, takes the form as its last argument.
//
// Which forms are built is a build setting: KOHALF_FORMS (default: every
// form the compiler and processor family allow), so a build configured
// with -DKOHALF_FORMS=plain runs the plain form everywhere.
#ifndef KOHALF32_ENTRY_FORMS_H_
#define KOHALF32_ENTRY_FORMS_H_

#include <cstdint>

namespace kohalf {

enum class Form : uint8_t {
  kPlain = 0,
  kAvx2 = 1,
};
inline constexpr int kFormCount = 2;

// Whether this build holds `form` (KOHALF_FORM_AVX2 and the like are set
// for the library's files when it does).
constexpr bool FormBuilt(Form form) {
  switch (form) {
    case Form::kPlain:
      return true;
    case Form::kAvx2:
#if defined(KOHALF_FORM_AVX2)
      return true;
#else
      return false;
#endif
  }
  return false;
}

// Whether `form` is built and this CPU runs it. The CPU is probed once.
bool FormRuns(Form form);

// The widest form that runs here.
Form BestForm();

// "plain", "avx2".
const char *FormName(Form form);

}  // namespace kohalf

#endif  // KOHALF32_ENTRY_FORMS_H_
