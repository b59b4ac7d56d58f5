// Runs one compile step through the compile driver, for the tests of the steps.
#ifndef COMPILESTEPSUPPORT_H
#define COMPILESTEPSUPPORT_H

#include "ZDK_Compiler.h"
#include "Misc/MRegistry.h"
#include "TestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace NTestSupport
{
// Runs the step "CZdk_Compile_" + _pStep with the keys _lKeys between the trees src/
// (base path) and dst/ (destination path) of a temporary folder; returns the driver's
// error sum.
inline int RunStep(const CTempFolder& _Temp, const char* _pStep, std::vector<std::pair<const char*, std::string>> _lKeys)
{
	spCRegistry spRoot((CRegistry*)new CRegistry_Dynamic);
	spCRegistry spStep((CRegistry*)new CRegistry_Dynamic);
	spStep->SetThisKey("compile", _pStep);
	for (auto& k : _lKeys)
		spStep->AddKey(k.first, CStr(k.second.c_str()));
	spRoot->AddReg(spStep);
	CZdk_Compiler Compiler(0);
	Compiler.m_BasePath = (_Temp / "src/").c_str();
	Compiler.m_DestPath = (_Temp / "dst/").c_str();
	Compiler.ExecuteScript(spRoot);
	return Compiler.m_nErrors;
}
} // namespace NTestSupport

#endif
