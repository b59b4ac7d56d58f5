// Model resources: engine model files, procedural models and procedural models with a
// file.
#include "WDataRes_Models.h"

#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "WTriMesh.h"
#include "XRModel.h"

MRTC_IMPLEMENT_DYNAMIC(CWRes_Model_XMD, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_Model_Custom, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_Model_Custom_File, CWRes_Model_Custom);

// The large count stands for "up to the end"; "XMD:Chair:a" gives "Chair:a". Names are not cut to
// 251 characters here.
CStr WRes_NameRest(const CStr& _Name) { return _Name.SubStr(4, 100000); }

int WRes_EnvironmentValue(const char* _pKey)
{
	CSystem* pSys = MSystem_GetSystem();
	CRegistry* pEnv = pSys ? pSys->GetEnvironment() : nullptr;
	return pEnv ? pEnv->GetValue(_pKey, "1").Val_int() : 1;
}

bool WRes_ChainRepeats(TList_Vector<CStr>& _lRead, const CStr& _Name, const char* _pWhat, const CStr& _First,
	const char* _pVerb)
{
	// The caller passes one list along the whole chain and enters the starting name with its first
	// call. For A, B, A the third call finds A in the list and returns true.
	for (int i = 0; i < _lRead.Len(); i++)
		if (_lRead[i].CompareNoCase(_Name) == 0)
		{
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: %s %s %s itself through %s",
				_pWhat, _First.Str(), _pVerb, _Name.Str()));
			return true;
		}
	_lRead.Add(_Name);
	return false;
}

namespace
{
// A new object of the class "CXR_Model_" + suffix, or null when there is no such
// class, it is abstract or it makes no model.
TPtr<CXR_Model> CreateCustomModel(const CStr& _Suffix)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject((CStr("CXR_Model_") + _Suffix).Str());
	// The returned pointer takes its reference while spObj still holds the object. An object of
	// another class is let go here.
	return TPtr<CXR_Model>(dynamic_cast<CXR_Model*>(spObj.Get()));
}
} // namespace

// ---------------------------------------------------------------------------------
// CWRes_Model
// ---------------------------------------------------------------------------------
void CWRes_Model::OnPrecache(CXR_Engine* _pEngine)
{
	// Resources whose model was never made or was unloaded are skipped.
	if (CXR_Model* pModel = GetModel())
		pModel->OnPrecache(_pEngine);
}

// ---------------------------------------------------------------------------------
// CWRes_Model_XMD
// ---------------------------------------------------------------------------------
CWRes_Model_XMD::CWRes_Model_XMD() : m_bFileFound(1), m_pWData(nullptr) {}
CWRes_Model_XMD::~CWRes_Model_XMD() { m_spModel = nullptr; }

CXR_Model* CWRes_Model_XMD::GetModel() { return m_spModel; }

bool CWRes_Model_XMD::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	return true;
}

void CWRes_Model_XMD::ReadModel()
{
	MSCOPE(CWRes_Model_XMD::ReadModel, RES_XMD);
	// The manager is set only by a successful Create; without it no path can be resolved.
	if (!m_pWData)
		return;
	// Cutting at the first colon leaves the parameters behind: "XMD:Chair:a" gives the model
	// "Chair" and the parameters "a".
	CStr Params = WRes_NameRest(m_Name);
	const CStr Model = Params.GetStrSep(":");

	// A missing model shows the coordinate-system model in its place.
	CStr Path = m_pWData->ResolvePath(CStr("MODELS\\") + Model + ".XMD", true);
	if (!CDiskUtil::FileExists(Path))
	{
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: %s doesn't exist.",
			Path.Str()));
		Path = m_pWData->ResolvePath("MODELS\\COORDSYS.XMD", true);
		if (!CDiskUtil::FileExists(Path))
		{
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: %s doesn't exist.",
				Path.Str()));
			// With the fallback missing too, whatever model was held before stays in place.
			return;
		}
	}
	if (!CDiskUtil::FileExists(Path))
	{
		m_bFileFound = 0;
		return;
	}

	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Model_TriangleMesh");
	TPtr<CXR_Model_TriangleMesh> spMesh = dynamic_cast<CXR_Model_TriangleMesh*>(spObj.Get());
	// Stored ahead of the check, so the previous model is already dropped when the error is thrown
	// and GetModel then gives null.
	m_spModel = spMesh.Get();
	if (!spMesh)
		ThrowError("ReadModel", "Unable to instance CXR_Model_TriangleMesh object.");
	spMesh->Create(Params.Str());
	spMesh->Read(Path);
}

void CWRes_Model_XMD::OnLoad()
{
	MSCOPE(CWRes_Model_XMD::OnLoad, RES_XMD);
	// This class only tests the flag and does not set it; once it is set, further loads keep the
	// model as it is.
	if (m_Flags & WRESOURCE_LOADED)
		return;
	// With the key at 0 the load succeeds quietly and the model stays null.
	if (WRes_EnvironmentValue("rs_preload_xmd") != 0)
		ReadModel();
}

void CWRes_Model_XMD::OnUnload() { m_spModel = nullptr; }

void CWRes_Model_XMD::OnRefresh()
{
	if (m_spModel)
		m_spModel->OnResourceRefresh(0);
}

void CWRes_Model_XMD::OnHibernate()
{
	// The model's notice that follows OnResourceRefresh is its hibernation call.
	if (m_spModel)
		m_spModel->OnNotify(0);
}

void CWRes_Model_XMD::OnPrecache(CXR_Engine* _pEngine)
{
	// The same guards apply as for a load, so with preloading switched off nothing is read here
	// either, and the base call finds no model to precache.
	OnLoad();
	CWRes_Model::OnPrecache(_pEngine);
}

// ---------------------------------------------------------------------------------
// CWRes_Model_Custom
// ---------------------------------------------------------------------------------
CWRes_Model_Custom::~CWRes_Model_Custom() { m_spModel = nullptr; }

CXR_Model* CWRes_Model_Custom::GetModel() { return m_spModel; }

bool CWRes_Model_Custom::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_Model_Custom::Create, RES_CTM);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	// "CTM:Rope:4,8" makes a "CXR_Model_Rope" and passes "4,8" to its Create.
	CStr Params = WRes_NameRest(m_Name);
	const CStr Suffix = Params.GetStrSep(":");
	TPtr<CXR_Model> spModel = CreateCustomModel(Suffix);
	if (!spModel)
		return false;
	spModel->Create(Params.Str());
	// Stored only after the model's Create, so an exception from there leaves the resource without
	// a model.
	m_spModel = spModel;
	return true;
}

// ---------------------------------------------------------------------------------
// CWRes_Model_Custom_File
// ---------------------------------------------------------------------------------
CWRes_Model_Custom_File::CWRes_Model_Custom_File() : m_pWData(nullptr) {}

bool CWRes_Model_Custom_File::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	// The call goes past CWRes_Model_Custom::Create on purpose of order: that one would build the
	// model at once from the unresolved file text.
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	OnLoad();
	return true;
}

void CWRes_Model_Custom_File::OnLoad()
{
	MSCOPE(CWRes_Model_Custom_File::OnLoad, RES_CMF);
	// The held model is tested, not the loaded flag. A load that follows Create therefore makes no
	// second model, while one after OnUnload, which clears the pointer, does.
	if (m_spModel || !m_pWData)
		return;
	// "CMF:Sky:a.dat,3,5" splits into the suffix "Sky", the file "a.dat" and the parameters "3,5".
	// The order of the cuts matters, since each removes its part from the front of Rest.
	CStr Rest = WRes_NameRest(m_Name);
	const CStr Suffix = Rest.GetStrSep(":");
	const CStr File = Rest.GetStrSep(",");
	const CStr& Params = Rest;
	const CStr Path = m_pWData->ResolvePath(File, true);
	ConsoleWriteL(CStr("(CWRes_Model_Custom_File::Create) ClassName: ") + Suffix);
	ConsoleWriteL(CStr("(CWRes_Model_Custom_File::Create) Params: ") + Params);
	TPtr<CXR_Model> spModel = CreateCustomModel(Suffix);
	// Create returns true regardless, so GetModel can give null on a resource that was created
	// successfully.
	if (!spModel)
		return;
	// The comma is written even when there are no parameters.
	spModel->Create((Path + "," + Params).Str());
	m_spModel = spModel;
}

void CWRes_Model_Custom_File::OnUnload() { m_spModel = nullptr; }
