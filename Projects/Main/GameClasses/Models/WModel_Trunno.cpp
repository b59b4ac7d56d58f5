// The particle-template model and its per-object instance.
#include "WModel_Trunno.h"
#include "Vav/VavRenderer.h"
#include "Vav/VavSystem.h"

#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"

#include <exception>
#include <filesystem>

namespace
{
// The literal is split after \xA7 because a hex escape takes in every hex digit that follows it;
// in one piece, "cf80" would be read as part of the escape.
const char* const kWarning = "\xA7" "cf80WARNING: VAV: ";

void Warn(const CStr& _Text)
{
	ConsoleWrite(CStr(kWarning) + _Text);
}

// Outside text shown in a warning: control characters escaped.
CStr Shown(const CStr& _Text)
{
	CStr Out;
	for (const char* p = _Text.Str(); p && *p; p++)
	{
		// Read as unsigned, so bytes from 128 up do not turn negative and pass for control
		// characters. A newline comes out as the four characters \x0A.
		const uint8 c = uint8(*p);
		if (c < 32 || c == 127)
			Out += CStr("\\x%02X", c);
		else
		{
			const char l[2] = {char(c), 0};
			Out += l;
		}
	}
	return Out;
}

// Resolves in two steps: the engine's own lookup, then weakly_canonical, which follows links and
// accepts a tail that does not exist. A filesystem error lands in Err instead of being thrown, and
// the first step's result is returned.
std::string Canonical(const CStr& _Path)
{
	CStr Resolved;
	MRTC_SystemInfo::OS_ResolvePath(_Path.Str(), Resolved);
	std::error_code Err;
	const std::filesystem::path P = std::filesystem::weakly_canonical(std::filesystem::path(Resolved.Str()), Err);
	return Err ? std::string(Resolved.Str()) : P.string();
}
} // namespace

// ---------------------------------------------------------------------------------
// CVavInstance
// ---------------------------------------------------------------------------------

CVavInstance::CVavInstance() : m_bNeedsLoad(1), m_nLoadAttempts(0), m_pSystem(nullptr) {}

CVavInstance::~CVavInstance()
{
	delete m_pSystem;
}

// The copy gets no system and loads its own when first rendered. It inherits the attempt count: at
// 2 it has one try left, at 3 its next render gives up, unless the model has a reload request
// pending.
TPtr<CXR_ModelInstance> CVavInstance::Duplicate() const
{
	TPtr<CVavInstance> spNew = new CVavInstance;
	spNew->m_nLoadAttempts = m_nLoadAttempts;
	ConsoleWrite("VAV: Duplicate...");
	return TPtr<CXR_ModelInstance>(spNew.Get());
}

// Another kind of instance fails the cast and changes nothing. This instance's own system and
// needs-load flag stay as they are either way.
void CVavInstance::CopyFrom(const CXR_ModelInstance& _Other)
{
	if (const CVavInstance* pOther = dynamic_cast<const CVavInstance*>(&_Other))
		m_nLoadAttempts = pOther->m_nLoadAttempts;
}


// ---------------------------------------------------------------------------------
// CXR_Model_Vav_Trunno
// ---------------------------------------------------------------------------------

CXR_Model_Vav_Trunno::CXR_Model_Vav_Trunno()
	: m_LastRenderTime(0.0f), m_bReloadRequest(0), m_pCurrentInstance(nullptr), m_bTimeStarted(false)
{
	ConsoleWrite("VAV: CXR_Model_Vav_Trunno...");
}

CXR_Model_Vav_Trunno::~CXR_Model_Vav_Trunno() {}

void CXR_Model_Vav_Trunno::OnCreate(const char* _pParam)
{
	MSCOPE(CXR_Model_Vav_Trunno::OnCreate, XR_ENGINE);
	ParseKeys(_pParam);
	// Makes the next Render reset the attempt count and load, even if the instance it draws had
	// already loaded or given up.
	m_bReloadRequest = 1;
}

void CXR_Model_Vav_Trunno::OnEvalKey(const CRegistry* _pReg)
{
	const CStr Name = _pReg->GetThisName();
	// RND is matched by an empty branch so that it does not fall through to the base class.
	if (Name == "NA")
	{
		m_TemplateName = _pReg->GetThisValue();
		PreloadSurface();
	}
	else if (Name == "RND")
	{
	}
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

TPtr<CXR_ModelInstance> CXR_Model_Vav_Trunno::CreateModelInstance()
{
	return TPtr<CXR_ModelInstance>(new CVavInstance);
}

// Null and empty names are refused too. A single dot passes, as in "fire.v2", while "a..b" fails
// at its first dot. Reading q[1] stays in bounds, since at worst it is the terminator.
bool CXR_Model_Vav_Trunno::IsSafeTemplateName(const CStr& _Name)
{
	const char* p = _Name.Str();
	if (!p || !*p)
		return false;
	for (const char* q = p; *q; q++)
	{
		const char c = *q;
		const bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
			c == '-' || c == '.';
		if (!bOk)
			return false;
		if (c == '.' && q[1] == '.')
			return false;
	}
	return true;
}

CStr CXR_Model_Vav_Trunno::TemplateFolder()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	ISystemServices* pSystem = dynamic_cast<ISystemServices*>(spObj.Get());
	CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	// A missing system object also ends here, so pSystem can be used below without another test.
	if (!pEnv)
		return CStr();
	CStr Folder = pEnv->GetValue("VAV_PATH");
	if (Folder.Len() == 0)
		Folder = pSystem->GetExePath() + "nqx1\\registry\\templates\\";
	const char Last = Folder.Len() ? Folder.Str()[Folder.Len() - 1] : 0;
	if (Last != '\\' && Last != '/')
		Folder += "\\";
	return Folder;
}

CStr CXR_Model_Vav_Trunno::TemplatePath(const CStr& _Name)
{
	const CStr Folder = TemplateFolder();
	if (Folder.Len() == 0)
		return CStr();
	if (!IsSafeTemplateName(_Name))
	{
		Warn(CStr("Template name \"") + Shown(_Name) + "\" refused: only letters, digits, \"_\", \"-\" and \".\" are allowed.");
		return CStr();
	}
	const CStr Path = Folder + "Vav\\" + _Name + ".vav";
	// The name cannot leave the folder; a link inside it still could.
	std::string Base = Canonical(Folder + "Vav");
	const std::string File = Canonical(Path);
	// The closing slash makes the prefix test stop at a folder boundary. Without it a file in a
	// sibling folder such as "Vav2" would match the prefix "Vav".
	if (!Base.empty() && Base.back() != '/')
		Base += '/';
	if (File.compare(0, Base.size(), Base) != 0)
	{
		Warn(CStr("Template ") + Shown(_Name) + " resolves outside the template folder, refused.");
		return CStr();
	}
	return Path;
}

// The returned node belongs to the tree held by _spFile, so the caller must keep that pointer for
// as long as it uses the node. The effect must carry the template's name inside the file as well:
// a renamed file with the old name inside gives null.
const CRegistry* CXR_Model_Vav_Trunno::ReadTemplate(const CStr& _Path, TPtr<CRegistry>& _spFile)
{
	if (!CDiskUtil::FileExists(_Path))
	{
		Warn(CStr("Template file not found: ") + Shown(m_TemplateName) + ".vav");
		return nullptr;
	}
	_spFile = new CRegistry_Dynamic;
	_spFile->XRG_Read(_Path);
	const CRegistry* pVav = _spFile->FindChild("VAV");
	const CRegistry* pEffect = pVav ? pVav->FindChild(m_TemplateName.Str()) : nullptr;
	if (!pEffect)
		Warn(CStr("%s not found...", Shown(m_TemplateName).Str()));
	return pEffect;
}

void CXR_Model_Vav_Trunno::PreloadSurface()
{
	MSCOPE(CXR_Model_Vav_Trunno::PreloadSurface, XR_ENGINE);
	const CStr Path = TemplatePath(m_TemplateName);
	if (Path.Len() == 0)
		return;
	// A read error ends as a warning here, so a malformed template does not stop the model from
	// being created.
	try
	{
		TPtr<CRegistry> spFile;
		const CRegistry* pEffect = ReadTemplate(Path, spFile);
		if (!pEffect)
			return;
		const CRegistry* pRendering = pEffect->FindChild("Rendering");
		if (!pRendering)
		{
			Warn("Rendering not found...");
			return;
		}
		const CStr Surface = pRendering->GetValue("Surface");
		GetSurfaceID(Surface.Str());
	}
	catch (const CCException& _Ex)
	{
		Warn(CStr("Template ") + Shown(m_TemplateName) + " could not be read: " + Shown(CStr(_Ex.GetMessage())));
	}
	catch (const std::exception& _Ex)
	{
		Warn(CStr("Template ") + Shown(m_TemplateName) + " could not be read: " + _Ex.what());
	}
}

// Builds the system in pNew and hands it to the instance only when every step has passed. A
// missing file, effect or SysType leaves m_bNeedsLoad set, so Render tries again; success and a
// version mismatch clear it.
void CXR_Model_Vav_Trunno::LoadTemplate(CVavInstance& _Instance)
{
	MSCOPE(CXR_Model_Vav_Trunno::LoadTemplate, XR_ENGINE);
	const CStr Path = TemplatePath(m_TemplateName);
	if (Path.Len() == 0)
		return;
	vav::CVavSystem* pNew = nullptr;
	try
	{
		TPtr<CRegistry> spFile;
		const CRegistry* pEffect = ReadTemplate(Path, spFile);
		if (!pEffect)
			return;

		// Done only once the effect is found, so a missing file leaves an earlier system in place.
		// The pointer is cleared at once because the code below can return or throw.
		delete _Instance.m_pSystem;
		_Instance.m_pSystem = nullptr;

		const CRegistry* pSysType = pEffect->FindChild("SysType");
		if (!pSysType)
		{
			Warn("SysType not found...");
			return;
		}
		// A template without the value reads as 0 and counts as a mismatch. Clearing the flag ends
		// the attempts.
		if (pSysType->GetValuei("VavVersion", 0) != 1)
		{
			Warn(CStr("Version mismatch for ") + Shown(m_TemplateName));
			_Instance.m_bNeedsLoad = 0;
			m_bReloadRequest = 0;
			return;
		}
		const fp32 Age = pSysType->GetValuef("Age", 0.0f);
		const fp32 SizeScale = pSysType->GetValuef("SizeScale", 0.0f);
		const int32 NumParts = pSysType->GetValuei("NumParts", 0);
		const fp32 SpawnRate = pSysType->GetValuef("SpawnRate", 0.0f);
		const fp32 Mass = pSysType->GetValuef("Mass", 4.0f);
		const fp32 Damp = pSysType->GetValuef("Damp", 0.04f);
		const int32 Flags = pSysType->GetValuei("SystemFlags", 0);

		// Both arms are cast to the base class because the conditional operator needs one common
		// pointer type.
		pNew = (Flags & vav::VAV_SYSTEM_MESH) ? static_cast<vav::CVavSystem*>(new vav::CVavBasicMesh)
											  : static_cast<vav::CVavSystem*>(new vav::CVavBasic);
		pNew->loadColorCurve(pSysType);
		pNew->loadSizeCurve(pSysType, SizeScale);
		pNew->loadAlphaCurve(pSysType);
		pNew->loadPosEmitter(pEffect);
		pNew->loadDirEmitter(pEffect);
		pNew->loadModifiers(pEffect);
		pNew->setFlags(Flags);

		if (const CRegistry* pRendering = pEffect->FindChild("Rendering"))
		{
			if (vav::CVavRenderer* pRenderer = pNew->createRenderer(uint32(pRendering->GetValuei("Type", 1)), this))
				pRenderer->load(pRendering);
		}
		else
			Warn("Rendering not found...");

		const int32 Extra = pSysType->GetValuei("YvrelFlags", 0);
		if (vav::CVavBasic* pBasic = dynamic_cast<vav::CVavBasic*>(pNew))
			pBasic->m_ExtraFlags = Extra;
		else if (vav::CVavBasicMesh* pMesh = dynamic_cast<vav::CVavBasicMesh*>(pNew))
			pMesh->m_ExtraFlags = Extra;

		const CVec3Dfp32 Zero(0, 0, 0);
		pNew->init(NumParts, SpawnRate, Age, Damp, Zero, Zero, Zero, Zero);
		pNew->setMass(Mass);
		// The instance owns the system from here on. pNew is cleared so that a later throw does
		// not make the handlers delete it a second time.
		_Instance.m_pSystem = pNew;
		pNew = nullptr;
		ConsoleWrite("VAV: Loading completed...");
		_Instance.m_bNeedsLoad = 0;
		m_bReloadRequest = 0;
	}
	catch (const CCException& _Ex)
	{
		// Frees a half-built system; pNew is still null if the error came while reading the file.
		delete pNew;
		Warn(CStr("Template ") + Shown(m_TemplateName) + " could not be read: " + Shown(CStr(_Ex.GetMessage())));
	}
	catch (const std::exception& _Ex)
	{
		delete pNew;
		Warn(CStr("Template ") + Shown(m_TemplateName) + " could not be read: " + _Ex.what());
	}
}

// Looks first at the instance attached to the anim state, then at the client data slot. A slot
// already holding some other type gives null and is not overwritten.
CVavInstance* CXR_Model_Vav_Trunno::FindInstance(const CXR_AnimStateRec* _pAnimState, bool _bCreate)
{
	if (!_pAnimState)
		return nullptr;
	if (CVavInstance* p = dynamic_cast<CVavInstance*>(_pAnimState->m_spModelInstance.Get()))
		return p;
	if (!_pAnimState->m_pspClientData)
		return nullptr;
	TPtr<CReferenceCount>& spSlot = *_pAnimState->m_pspClientData;
	if (!spSlot)
	{
		if (!_bCreate)
			return nullptr;
		TPtr<CVavInstance> spNew = new CVavInstance;
		// The slot now shares ownership, which keeps the returned plain pointer valid after spNew
		// goes out of scope.
		spSlot = TPtr<CReferenceCount>(spNew.Get());
		return spNew.Get();
	}
	return dynamic_cast<CVavInstance*>(spSlot.Get());
}

void CXR_Model_Vav_Trunno::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MSCOPE(CXR_Model_Vav_Trunno::Render, XR_ENGINE);
	CVavInstance* pInst = FindInstance(_pAnimState, true);
	m_pCurrentInstance = pInst;
	if (!pInst)
		return;

	if (pInst->m_bNeedsLoad || m_bReloadRequest)
	{
		if (m_bReloadRequest)
		{
			pInst->m_nLoadAttempts = 0;
			m_bReloadRequest = 0;
		}
		// Counts 0, 1 and 2 each allow an attempt; with the count at 3 the next render warns once
		// and clears the flag, so later frames skip loading.
		if (pInst->m_nLoadAttempts > 2)
		{
			pInst->m_bNeedsLoad = 0;
			ConsoleWrite(CStr("\xA7" "cf80WARNING: VAV failed to load ") + Shown(m_TemplateName));
			return;
		}
		pInst->m_nLoadAttempts++;
		// A reload request can reach an instance whose flag is already 0; setting it again lets a
		// failed attempt be repeated next frame.
		pInst->m_bNeedsLoad = 1;
		LoadTemplate(*pInst);
	}

	const fp32 Time = _pAnimState->m_AnimTime0;
	if (!m_bTimeStarted)
	{
		m_LastRenderTime = Time;
		m_bTimeStarted = true;
	}
	fp32 Step = Time - m_LastRenderTime;
	// Written as a negated test so that NaN gives 0 too, like an animation time that jumped back.
	if (!(Step >= 0.0f))
		Step = 0.0f;
	// After a pause of 10 seconds the system advances by 2.
	if (Step > 2.0f)
		Step = 2.0f;
	m_LastRenderTime = Time;

	if (pInst->m_pSystem)
		pInst->m_pSystem->render(_pAnimState, m_pVBM, m_pEngine, _WMat, _VMat, Step);
}

void CXR_Model_Vav_Trunno::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	// Asking for bounds does not create an instance; that is left to Render.
	CVavInstance* pInst = FindInstance(_pAnimState, false);
	m_pCurrentInstance = pInst;
	if (pInst && pInst->m_pSystem)
	{
		pInst->m_pSystem->getBoundBox(_Box.m_Min, _Box.m_Max);
		return;
	}
	_Box.m_Min = CVec3Dfp32(-256, -256, -256);
	_Box.m_Max = CVec3Dfp32(256, 256, 256);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Vav_Trunno, CReferenceCount);
