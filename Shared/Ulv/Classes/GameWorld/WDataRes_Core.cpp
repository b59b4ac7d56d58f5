/*
 * Builds the resources that world objects are made from, each from a prefixed name that is handed
 * to Create. Every Create here runs CWResource::Create first and fails when it fails; three of
 * them then work on the name that RestOf cuts out. A registry comes from one of two files, a class
 * from a lookup by composed name, and a template by expanding an entity, splitting off its
 * placements and compiling what is left. Where a compiled registry is held next to its root, the
 * root has to be released first, so the destructors spell out that order.
 */
#include "WDataRes_Core.h"

#include "WClass.h"
#include "WEntityKeys.h"

#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"

#include <cstring>

MRTC_IMPLEMENT_DYNAMIC(CWRes_DLL, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_Registry, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_Class, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_Template, CReferenceCount);

namespace
{
// The name after the prefix and its colon, at most 251 characters.
CStr RestOf(const char* _pName)
{
	// The first four characters are skipped unchecked: "CLS:Door" gives "Door".
	const CStr Rest = CStr(_pName).SubStrFrom(4);
	return (Rest.Len() > 251) ? Rest.Left(251) : Rest;
}
} // namespace

// ---------------------------------------------------------------------------------
bool CWRes_DLL::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	return CWResource::Create(_pWData, _pName, _pMapData, _iClass);
}

// ---------------------------------------------------------------------------------
CWRes_Registry::~CWRes_Registry()
{
	// A root taken from a compiled file should have exactly two references here, m_spRegistry
	// being one of them. Any other count is only traced, and destruction goes on.
	if (m_spCompiled && m_spRegistry && m_spRegistry->MRTC_ReferenceCount() != 2)
		MRTC_Trace("(~CWRes_Registry) ERROR: Invalid reference count %d, %s", m_spRegistry->MRTC_ReferenceCount(),
			m_Name.Str());
	// Implicit destruction runs against declaration order and would drop m_spCompiled before the
	// root, hence the explicit release.
	m_spRegistry = nullptr;
	m_spCompiled = nullptr;
}

bool CWRes_Registry::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_Registry::Create, RES_REGISTRY);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	const CStr Rest = RestOf(_pName);
	// The compiled file wins: when it exists, the text file is not even looked for. An empty path
	// counts as not found.
	const CStr Compiled = _pWData->ResolvePath(Rest + ".XCR", false);
	if (Compiled.Len() && CDiskUtil::FileExists(Compiled))
	{
		m_spCompiled = new CRegistryCompiled;
		if (!m_spCompiled)
			ThrowMemError("Create");
		m_spCompiled->Read_XCR(Compiled.Str());
		m_spRegistry = m_spCompiled->GetRoot();
		return true;
	}
	// Made before the text file is known to exist, so after a false return GetRegistry gives an
	// empty registry, not null.
	m_spRegistry = new CRegistry_Dynamic;
	if (!m_spRegistry)
		ThrowMemError("Create");
	const CStr Text = _pWData->ResolvePath(Rest + ".XRG", false);
	if (Text.Len() && CDiskUtil::FileExists(Text))
	{
		m_spRegistry->XRG_Read(Text, true);
		return true;
	}
	return false;
}

CRegistry* CWRes_Registry::GetRegistry() { return m_spRegistry; }

// ---------------------------------------------------------------------------------
CWRes_Class::CWRes_Class() : m_pRTC(nullptr) { memset(m_Statistics, 0, sizeof(m_Statistics)); }

bool CWRes_Class::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_Class::Create, RES_CLASS);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass) || !_pName || strlen(_pName) <= 4)
		return false;
	const CStr ClassName = CStr("CWObject_") + RestOf(_pName);
	// The prefix takes 9 of the 251 characters kept, so at most 242 characters of the rest take
	// part in the lookup.
	MRTC_RuntimeClass* pRTC =
		MRTC_GetObjectManager()->GetClassRegistry()->GetRuntimeClass(ClassName.Left(251).Str());
	// Only a world-object class has the handlers its users call.
	m_pRTC = MRTC_RuntimeClass_WObject::FromRuntimeClass(pRTC);
	// After a successful Create, GetRuntimeClass therefore never gives null.
	return m_pRTC != nullptr;
}

MRTC_RuntimeClass_WObject* CWRes_Class::GetRuntimeClass() { return m_pRTC; }
void CWRes_Class::ClearStatistics() { memset(m_Statistics, 0, sizeof(m_Statistics)); }
void* CWRes_Class::GetStatistics() { return m_Statistics; }

// ---------------------------------------------------------------------------------
CWRes_Template::~CWRes_Template()
{
	// m_lspCompiled is declared last and would otherwise be destroyed first.
	m_lspObjects.SetLen(0);
	m_lspCompiled.SetLen(0);
}

bool CWRes_Template::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_Template::Create, RES_TEMPLATE);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	const CStr Template = RestOf(_pName);

	// 1. The templates of the game registry.
	CRegistry* pGameReg = _pWData->GetRegistry();
	const CRegistry* pTemplates = pGameReg ? pGameReg->Find("SERVER\\TEMPLATES") : nullptr;
	// Missing templates are no failure: the resource exists with empty lists, so users must cope
	// with zero objects.
	if (!pTemplates)
	{
		ConsoleWriteL(CStr("CWRes_Template::Create, Template %s could not be evaluated", _pName));
		return true;
	}

	// 2. The entity that names the template, expanded through the templates.
	spCRegistry spEntity = new CRegistry_Dynamic;
	if (!spEntity)
		return false;
	spEntity->AddKey("CLASSNAME", Template);
	TList_Vector<spCRegistry> lspObjects;
	Entity_EvalTemplate_r(pTemplates, spEntity, lspObjects);

	// 3. Placements; objects that no template resolved are left out.
	TList_Vector<CMat4Dfp32> lPositions;
	// Positions and keep flags run parallel to lspObjects; the position of a dropped object stays
	// unset and is not read later.
	lPositions.SetLen(lspObjects.Len());
	TList_Vector<bool> lbKeep;
	lbKeep.SetLen(lspObjects.Len());
	for (int j = lspObjects.Len() - 1; j >= 0; j--)
	{
		CRegistry* pObj = lspObjects[j];
		const CRegistry* pClass = pObj->FindChild("CLASSNAME");
		// An object that still carries the template's own name, in any case, was not replaced by a
		// real class.
		if (!pClass || pClass->GetThisValue().CompareNoCase(Template) == 0)
		{
			ConsoleWriteL(CStr("CWRes_Template::Create, Unknown object %i in template ", j) + Template);
			lbKeep[j] = false;
			continue;
		}
		lbKeep[j] = true;
		// The placement has to be taken before the keys that describe it are deleted.
		lPositions[j] = Entity_GetPosition(pObj);
		pObj->DeleteKey("ORIGIN");
		pObj->DeleteKey("ANGLE");
		pObj->DeleteKey("ANGLES");
	}
	int n = 0;
	for (int j = 0; j < lspObjects.Len(); j++)
		n += lbKeep[j] ? 1 : 0;

	// 4. Each object compiled into a read-only registry.
	m_lPositions.SetLen(n);
	m_lspObjects.SetLen(n);
	m_lspCompiled.SetLen(n);
	// j walks the evaluated objects and t the kept ones: with flags 1, 0, 1, objects 0 and 2 land
	// in slots 0 and 1 of the three member arrays.
	for (int j = 0, t = 0; j < lspObjects.Len(); j++)
	{
		if (!lbKeep[j])
			continue;
		spCRegistryCompiled spCompiled = new CRegistryCompiled;
		if (!spCompiled)
			ThrowMemError("Create");
		spCompiled->Compile(lspObjects[j]);
		m_lPositions[t] = lPositions[j];
		m_lspCompiled[t] = spCompiled;
		// The root of the compiled copy is kept; the evaluated registries go away with lspObjects
		// on return.
		m_lspObjects[t] = spCompiled->GetRoot();
		t++;
	}
	return true;
}
