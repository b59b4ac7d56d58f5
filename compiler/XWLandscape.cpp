// The landscape tracer object: creation of the landscape model by class name, the
// landscape file's name from the entity's MODEL value, and the model's line test as a
// shadow caster.
#include "XWLandscape.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "ZDK_Compiler.h"

CZdk_TracerObject_Landscape::CZdk_TracerObject_Landscape()
{
	m_Placement.Unit();
}

CZdk_TracerObject_Landscape::~CZdk_TracerObject_Landscape()
{
}

void CZdk_TracerObject_Landscape::OnBoundBegin(CZdk_Tracer*, const CBox3Dfp32&)
{
}

void CZdk_TracerObject_Landscape::OnBoundEnd()
{
}

int CZdk_TracerObject_Landscape::TraceLine_Bounded(const CVec3Dfp64&, const CVec3Dfp64&, int, CCollisionInfo*)
{
	ThrowError("TraceLine_Bounded", "Not implemented");
}

int CZdk_TracerObject_Landscape::TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32*)
{
	if (!m_spModel)
		return 1;
	CVec3Dfp32 p0, p1;
	p0.Assign(_p0);
	p1.Assign(_p1);
	return m_spModel->Phys_IntersectLine(p0, p1, 1, nullptr) ? 0 : 1;
}

TPtr<CZdk_TracerObject> CZdk_TracerObject_Landscape::CreateView()
{
	TPtr<CZdk_TracerObject_Landscape> spView = new CZdk_TracerObject_Landscape;
	CopyBaseTo(*spView);
	spView->m_SaveFileName = m_SaveFileName;
	spView->m_Placement = m_Placement;
	spView->m_spModel = m_spModel;
	return TPtr<CZdk_TracerObject>(spView);
}

void CZdk_TracerObject_Landscape::Create(const char* _pModelValue)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Model_Landscape");
	CXR_Model_Landscape* pModel = dynamic_cast<CXR_Model_Landscape*>((CReferenceCount*)spObj);
	if (!pModel)
		ThrowError("Create", "Could not create CXR_Model_Landscape object.");
	m_spModel = pModel;
	m_Placement.Unit();
	if (!SetSaveFileName(_pModelValue))
		ThrowError("-", "Could not set savefilename for the landscape file.");
}

CStr CZdk_TracerObject_Landscape::GetLandscapeName(const char* _pModelValue)
{
	CStr s(_pModelValue ? _pModelValue : "");
	// "Landscape:NAME,more": the text up to the first ":" goes with the ":" (without
	// one nothing is left); the name ends at the first ",".
	s.GetStrSep(":");
	return s.GetStrSep(",");
}

bool CZdk_TracerObject_Landscape::IsPlainFileName(const CStr& _Name)
{
	if (_Name.Len() == 0 || _Name.Find("/") >= 0 || _Name.Find("\\") >= 0 || _Name.Find("..") >= 0)
		return false;
	if (_Name == ".")
		return false;
	const char* p = _Name.Str();
	// A drive ("C:") or any control character is no plain name.
	if (_Name.Len() >= 2 && p[1] == ':')
		return false;
	for (int i = 0; p[i]; i++)
		if (uint8(p[i]) < 0x20 || uint8(p[i]) == 0x7F)
			return false;
	return true;
}

CStr CZdk_TracerObject_Landscape::GetLandscapeFolder()
{
	CStr ExePath, GamePath("nqx1\\");
	if (CSystem* pSystem = MSystem_GetSystem())
	{
		ExePath = pSystem->GetExePath();
		if (CRegistry* pEnv = pSystem->GetEnvironment())
			GamePath = pEnv->GetValue("ZDK_GAMEPATH", GamePath);
	}
	return ZdkCompile_GamePath(ExePath, GamePath) + "Models/Landscapes/";
}

bool CZdk_TracerObject_Landscape::SetSaveFileName(const char* _pModelValue)
{
	const CStr Name = GetLandscapeName(_pModelValue);
	// The name comes from the map: it may only name a file inside the landscape folder.
	if (!IsPlainFileName(Name))
		return false;
	m_SaveFileName = GetLandscapeFolder() + Name;
	const CStr Line("(CZdk_TracerObject_Landscape::SetSaveFileName) - Setting savefilename to %s", m_SaveFileName.Str());
	LogToSystemLog(Line);
	ConsoleWriteL(Line);
	return true;
}

bool CZdk_TracerObject_Landscape::UpdateBound()
{
	if (!m_spModel)
		return false;
	m_BoundRadius = m_spModel->GetBound_Sphere();
	m_spModel->GetBound_Box(m_LocalBox);
	m_ResultFlags = 0;
	return true;
}

int CZdk_TracerObject_Landscape::LightModel(CZdk_Tracer* _pTracer, int _Flags, fp32 _TexelSize, int _SuperSampling)
{
	if (!m_spModel)
		ThrowError("LightModel", "No landscape.");
	return m_spModel->Light(_pTracer, _Flags, _TexelSize, _SuperSampling);
}

void CZdk_TracerObject_Landscape::Write()
{
	if (!m_spModel)
		ThrowError("Write", "No landscape.");
	m_spModel->Write(m_SaveFileName);
}
