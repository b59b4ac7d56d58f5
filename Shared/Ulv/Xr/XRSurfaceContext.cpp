// The surface context: construction, reset and the vertex-buffer operator registry.
#include "XRSurfaceContext.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"

#include <string>
#include <vector>

MRTC_IMPLEMENT_DYNAMIC(CXR_SurfaceContext, CReferenceCount);

namespace
{
const char* const g_pVoidOperatorName = "$$$$void$$$$";

// Operator names already reported as unknown, for the life of the process: a name is
// warned about once however many surfaces or contexts ask for it. Main thread only,
// like the rest of the context.
bool ReportUnknownOperatorOnce(const char* _pName)
{
	static std::vector<std::string> s_lReported;
	for (const std::string& Name : s_lReported)
		if (MRTC_StrCompareNoCase(Name.c_str(), _pName) == 0)
			return false;
	s_lReported.emplace_back(_pName);
	return true;
}
} // namespace

CXR_SurfaceContext::CXR_SurfaceContext() : m_SurfaceHashCapacity(0)
{
	ResetOperators();
	ResetSurfaces();
}

CXR_SurfaceContext::~CXR_SurfaceContext()
{
	m_lspSurfaces.Destroy();
	m_lspVBOperators.Destroy();
	m_lVBOperatorNames.Destroy();
}

void CXR_SurfaceContext::ResetOperators()
{
	m_lspVBOperators.Destroy();
	m_lVBOperatorNames.Destroy();
	m_lspVBOperators.Add(spCXR_VBOperator());
	m_lVBOperatorNames.Add(CStr(g_pVoidOperatorName));
}

void CXR_SurfaceContext::Create()
{
	ResetOperators();
	ResetSurfaces();
}

int CXR_SurfaceContext::VBOperator_GetOperatorID(const char* _pName)
{
	MRTC_ProfileScope Scope("VBOperator_GetOperatorID");
	if (!_pName)
		_pName = "";
	const int nOperators = m_lVBOperatorNames.Len();
	for (int i = 0; i < nOperators; i++)
		if (MRTC_StrCompareNoCase(m_lVBOperatorNames[i].Str() ? m_lVBOperatorNames[i].Str() : "", _pName) == 0)
			return i;

	const CStr ClassName = CStr("CXR_VBOperator_") + CStr(_pName);
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(ClassName.Str());
	if (spObj)
	{
		m_lspVBOperators.Add(spCXR_VBOperator(dynamic_cast<CXR_VBOperator*>(spObj.Get())));
		m_lVBOperatorNames.Add(CStr(_pName));
		return m_lspVBOperators.Len() - 1;
	}

	if (ReportUnknownOperatorOnce(_pName))
		ConsoleWrite(CStr("\xA7" "cf80        WARNING: Invalid VB layer operator ") + CStr(_pName));
	return 0;
}

CXR_VBOperator* CXR_SurfaceContext::VBOperator_GetOperator(int _iOperator)
{
	if (_iOperator < 0 || _iOperator >= m_lspVBOperators.Len())
		return nullptr;
	return m_lspVBOperators[_iOperator];
}
