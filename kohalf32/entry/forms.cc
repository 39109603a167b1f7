// forms.cc: the CPU probe behind the kernels' choice of form.
#include "kohalf32/entry/forms.h"

namespace kohalf {
namespace {

struct CpuForms {
  bool avx2 = false;
};

CpuForms Probe() {
  CpuForms cpu;
#if defined(KOHALF_FORM_AVX2) && (defined(__x86_64__) || defined(__i386__))
  __builtin_cpu_init();
  cpu.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
  return cpu;
}

// Read once, at the first question; constant afterwards.
const CpuForms &Cpu() {
  static const CpuForms cpu = Probe();
  return cpu;
}

}  // namespace

bool FormRuns(Form form) {
  switch (form) {
    case Form::kPlain:
      return true;
    case Form::kAvx2:
      return FormBuilt(form) && Cpu().avx2;
  }
  return false;
}

Form BestForm() { return FormRuns(Form::kAvx2) ? Form::kAvx2 : Form::kPlain; }

const char *FormName(Form form) {
  switch (form) {
    case Form::kPlain:
      return "plain";
    case Form::kAvx2:
      return "avx2";
  }
  return "unknown";
}

}  // namespace kohalf
