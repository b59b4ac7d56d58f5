/*
 * Builds, precaches, saves and copies trees of RPG objects. A name becomes an object through a
 * runtime class "CRPG_Object_<name>" or, failing that, through a registry template whose RPGCLASS
 * names the class and whose other keys are fed to OnEvalKey; RPG_CHILD keys come back into
 * creation and so grow the tree. Precaching walks the same templates but calls OnIncludeTemplate
 * on short-lived objects. Save records hold name, attributes, strings and children, and are read
 * completely before anything is built from them. Creation and precaching each count their nesting
 * per thread, and the world server may supply a template cache shared by both.
 */
#include "WRPGCore.h"

#include "MFile.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WClass.h"
#include "WData.h"
#include "WMapData.h"
#include "XRCollisionInfo.h"

#include <cmath>
#include <new>
#include <vector>

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object, CReferenceCount);

namespace
{
// How deep creation and precache have gone through templates that name templates as
// children; a template that names itself (or a cycle) is stopped at MAX_NESTING.
thread_local int t_CreateDepth = 0;
thread_local int t_IncludeDepth = 0;

// Counts one level for as long as the scope lives, so the count comes back down on early returns
// and exceptions too. The level is counted before TooDeep is asked: MAX_NESTING scopes inside each
// other pass and the next one is refused.
class CNestingScope
{
	int& m_Depth;

public:
	explicit CNestingScope(int& _Depth) : m_Depth(_Depth) { m_Depth++; }
	~CNestingScope() { m_Depth--; }
	bool TooDeep() const { return m_Depth > CRPG_Object::MAX_NESTING; }
	CNestingScope(const CNestingScope&) = delete;
	CNestingScope& operator=(const CNestingScope&) = delete;
};

// The server's forced-include flag for the length of a scope, restored on every exit.
class CForcedIncludeScope
{
	// Must not be null, since the constructor reads the old flag through it at once.
	CRPG_TemplateCache* m_pCache;
	bool m_bOld;

public:
	// The old value is taken in the initializer list, before the body overwrites it. Scopes inside
	// each other therefore unwind to the right value in turn.
	CForcedIncludeScope(CRPG_TemplateCache* _pCache, bool _bValue) : m_pCache(_pCache), m_bOld(_pCache->m_bRPGForcedInclude)
	{
		m_pCache->m_bRPGForcedInclude = _bValue;
	}
	~CForcedIncludeScope() { m_pCache->m_bRPGForcedInclude = m_bOld; }
	CForcedIncludeScope(const CForcedIncludeScope&) = delete;
	CForcedIncludeScope& operator=(const CForcedIncludeScope&) = delete;
};

CRPG_TemplateCache* TemplateCacheOf(CWorld_Server* _pWServer)
{
	// Null means the server offers no template cache. Callers must handle that, because templates
	// are then evaluated again on every request.
	return _pWServer ? dynamic_cast<CRPG_TemplateCache*>(_pWServer) : nullptr;
}

// A prefix test, so a key named RPG_CHILD1 or RPG_CHILD_LEFT counts as well, and one template can
// name several children under different keys.
bool IsChildKey(const CRegistry* _pKey) { return _pKey && _pKey->GetThisName().Find("RPG_CHILD") == 0; }

// A float of a saved record shown as an integer: truncated, limited to the int range,
// not-a-number as 0.
int DumpInt(fp32 _v)
{
	// Only not-a-number differs from itself. The range checks below would both be false for it,
	// and converting it to int is undefined.
	if (!(_v == _v))
		return 0;
	// 2147483520 is the largest float below 2^31, so anything above it no longer fits an int. The
	// value itself is also shown as 2147483647.
	if (_v >= 2147483520.0f)
		return 2147483647;
	// Written as a subtraction because 2147483648 does not fit an int, so its negation would not
	// be an int constant.
	if (_v <= -2147483648.0f)
		return -2147483647 - 1;
	return int(_v);
}

// ---------------------------------------------------------------------------------
// Reading save records: the whole record is read and checked before any object is
// made, so a bad record makes nothing.
// ---------------------------------------------------------------------------------
struct SRPGRecord
{
	// Plain values that own the whole tree, so an exception in the middle of reading frees
	// everything read so far without any object having existed.
	CStr m_Name;
	std::vector<CRPG_Attrib> m_lAttribs;
	std::vector<CStr> m_lStrings;
	std::vector<SRPGRecord> m_lChildren;
};

// Throws in every case; being marked noreturn lets the readers below go on after a check without a
// return of their own. The name may be empty, as it is while the name itself is being read.
[[noreturn]] void RecordFault(const CStr& _Name, const CStr& _Fault)
{
	const CStr Name = _Name.Len() ? _Name.Ansi() : CStr("unnamed");
	throw CCException(nullptr, "CRPG_Object::CreateObject_3", MRTC_LOCATION,
		CStr("Invalid RPG object record (%s): %s", Name.Str(), _Fault.Str()).Str(), 0);
}

// The smallest record: a name length word and three counts.
enum
{
	MIN_RECORD_BYTES = 4 + 3 * 2,
};

// Reads a 16-bit count and compares it with the bytes left before the caller sizes a list by it,
// so a damaged count cannot cause a large allocation. For example, 100 attributes of 8 bytes each
// need 800 bytes left. The product is taken in 64 bits.
int ReadCount(CCFile* _pFile, const CStr& _Name, const char* _pWhat, int _MinBytesEach)
{
	if (_pFile->RemainingBytes() < 2)
		RecordFault(_Name, CStr("the %s count is missing", _pWhat));
	int16 n = 0;
	_pFile->ReadLE(n);
	if (n < 0)
		RecordFault(_Name, CStr("%s count %d is negative", _pWhat, int(n)));
	if (int64(n) * _MinBytesEach > _pFile->RemainingBytes())
		RecordFault(_Name, CStr("%s count %d does not fit the %d bytes left", _pWhat, int(n), int(_pFile->RemainingBytes())));
	return n;
}

// Only the length word is checked here. A text longer than the stream shows up as an exception
// from Read, which is turned into a record fault that names the object.
CStr ReadText(CCFile* _pFile, const CStr& _Name, const char* _pWhat)
{
	if (_pFile->RemainingBytes() < 4)
		RecordFault(_Name, CStr("the %s is missing", _pWhat));
	CStr Text;
	try
	{
		Text.Read(_pFile);
	}
	catch (CCException& _Ex)
	{
		RecordFault(_Name, CStr("the %s does not fit the record (%s)", _pWhat, _Ex.GetMessage()));
	}
	return Text;
}

void ReadRecord_r(CCFile* _pFile, SRPGRecord& _Rec, int _Depth)
{
	// The name is read before the depth check so that the fault can say which object is too deep.
	// The root has depth 0, the same counting and limit as in Write_r, so whatever was written can
	// be read back.
	_Rec.m_Name = ReadText(_pFile, CStr(), "name");
	if (_Depth > CRPG_Object::MAX_NESTING)
		RecordFault(_Rec.m_Name, CStr("children nested deeper than %d", int(CRPG_Object::MAX_NESTING)));
	// Eight bytes are one value and one maximum, so once this count passes, the loop below cannot
	// run out of data. The counts of strings and children are only tested against the smallest
	// size of each, and every entry is checked again as it is read.
	const int nAttribs = ReadCount(_pFile, _Rec.m_Name, "attribute", 8);
	_Rec.m_lAttribs.resize(size_t(nAttribs));
	for (CRPG_Attrib& Attrib : _Rec.m_lAttribs)
	{
		_pFile->ReadLE(Attrib.m_Value);
		_pFile->ReadLE(Attrib.m_Max);
	}
	const int nStrings = ReadCount(_pFile, _Rec.m_Name, "string", 4);
	_Rec.m_lStrings.resize(size_t(nStrings));
	for (CStr& Text : _Rec.m_lStrings)
		Text = ReadText(_pFile, _Rec.m_Name, "string");
	const int nChildren = ReadCount(_pFile, _Rec.m_Name, "child", MIN_RECORD_BYTES);
	_Rec.m_lChildren.resize(size_t(nChildren));
	for (SRPGRecord& Child : _Rec.m_lChildren)
		ReadRecord_r(_pFile, Child, _Depth + 1);
}

spCRPG_Object BuildRecord_r(const SRPGRecord& _Rec, CWorld_Server* _pWServer, void* _pContext)
{
	// An empty name is how WriteRecord stores a null object, so null is the regular answer here
	// and not a fault.
	if (_Rec.m_Name.Len() == 0)
		return nullptr;
	spCRPG_Object spObj = CRPG_Object::CreateObject(_Rec.m_Name.Ansi().Str(), _pWServer, _pContext);
	if (!spObj)
		return nullptr;
	// The saved state goes over whatever creation made. OnFinishEvalKeys has already run by now if
	// the name is a template's, and no hook is called after these assignments, so a class cannot
	// react here to the restored values.
	spObj->m_Name = _Rec.m_Name;
	spObj->m_lAttribs.SetLen(int(_Rec.m_lAttribs.size()));
	for (int i = 0; i < spObj->m_lAttribs.Len(); i++)
		spObj->m_lAttribs[i] = _Rec.m_lAttribs[size_t(i)];
	spObj->m_lStrings.SetLen(int(_Rec.m_lStrings.size()));
	for (int i = 0; i < spObj->m_lStrings.Len(); i++)
		spObj->m_lStrings[i] = _Rec.m_lStrings[size_t(i)];
	// The saved children replace what the template made; one whose template can no
	// longer make an object is left out.
	spObj->m_lspChildren.Clear();
	for (const SRPGRecord& Child : _Rec.m_lChildren)
		if (spCRPG_Object spChild = BuildRecord_r(Child, _pWServer, _pContext))
			spObj->m_lspChildren.Add(spChild);
	return spObj;
}
} // namespace

// ---------------------------------------------------------------------------------
void CSpawnParams::Clear()
{
	m_iCreator = 0;
	m_pRPGCreator = nullptr;
	m_pRPGCreatorItem = nullptr;
	m_pCollisionInfo = nullptr;
	m_Speed = 0.0f;
	m_SpeedMode = 0;
	m_pShockwave = nullptr;
	m_pDamage = nullptr;
	m_pDamageEffect = nullptr;
	m_Reserved = 0;
	m_iTarget = 0;
	m_liExcludeObjects[0] = 0;
	m_liExcludeObjects[1] = 0;
}

// ---------------------------------------------------------------------------------
CRPG_Object::CRPG_Object() : m_pWServer(nullptr), m_pContext(nullptr) {}
CRPG_Object::~CRPG_Object() {}

void CRPG_Object::OnDuplicate(const CRPG_Object*) {}

spCRPG_Object CRPG_Object::CreateRPGObject(const char* _pName, CWorld_Server* _pWServer, void* _pContext)
{
	return CreateObject(_pName, _pWServer, _pContext);
}

void CRPG_Object::OnIncludeTemplate(CRegistry*, CMapData*, CWorld_Server*) {}
// The context is cleared here, which is why CreateObject assigns it only after CreateFromClass has
// returned. An OnCreate override cannot count on having a context.
void CRPG_Object::OnCreate() { m_pContext = nullptr; }

// Returns true for a child key even when no child could be made, so the key counts as handled. The
// child gets this object's server and context, so both must be set before keys are evaluated.
bool CRPG_Object::OnEvalKey(const CRegistry* _pKey)
{
	if (!IsChildKey(_pKey))
		return false;
	if (spCRPG_Object spChild = CreateObject_2(_pKey, m_pWServer, m_pContext))
		AddChild(spChild);
	return true;
}

void CRPG_Object::OnFinishEvalKeys() {}
void CRPG_Object::OnReservedHook(int) {}
CStr CRPG_Object::GetDisplayName(bool _bEmpty) { return _bEmpty ? CStr() : m_Name; }
bool CRPG_Object::Activate(CRPG_Object*, const CMat4Dfp32*, int) { return false; }

bool CRPG_Object::Process(CRPG_Object* _pRoot, const CMat4Dfp32* _pMat, int _iObject)
{
	MRTC_ProfileScope Scope("CRPG_Object::Process", "Character");
	// A true answer from PreProcess ends the call, and OnProcess does not run.
	if (PreProcess(_pRoot, _pMat, _iObject))
		return true;
	return OnProcess(_pRoot, _pMat, _iObject);
}

bool CRPG_Object::OnProcess(CRPG_Object*, const CMat4Dfp32*, int) { return false; }
bool CRPG_Object::PreProcess(CRPG_Object*, const CMat4Dfp32*, int) { return false; }
int CRPG_Object::GetKind() { return 0; }
int CRPG_Object::ReservedQuery(int, int) { return -1; }

// Offers the message to the children in order until one gives an answer other than 0 or -1, which
// is returned. An answer of -1 means the child is finished: it is taken out of the list and the
// loop goes on. The index moves only in the branches that need it.
int CRPG_Object::OnMessage(CRPG_Object*, const CWObject_Message& _Msg, int _iObject)
{
	for (int i = 0; i < m_lspChildren.Len();)
	{
		// Held for the call: a child may change this list while it answers.
		spCRPG_Object spChild = m_lspChildren[i];
		const int Answer = spChild ? spChild->OnMessage(this, _Msg, _iObject) : 0;
		if (Answer == -1)
		{
			// The child is looked up again by pointer, as its index may have changed. With A, B, C
			// and i = 1, B may remove A and then answer -1: B is now at 0, it is deleted, i drops
			// to 0 and C is asked next. If B sits still at 1, i stays 1 and C moves into its
			// place.
			int iNow = -1;
			for (int j = 0; j < m_lspChildren.Len() && iNow < 0; j++)
				if (m_lspChildren[j].Get() == spChild.Get())
					iNow = j;
			if (iNow >= 0)
			{
				m_lspChildren.Del(iNow);
				if (iNow < i)
					i--;
			}
			continue;
		}
		if (Answer)
			return Answer;
		i++;
	}
	return 0;
}

int CRPG_Object::GetItemType() { return 0; }

void CRPG_Object::Dump(int _Indent)
{
	CStr Indent;
	for (int i = 0; i < 4 * _Indent; i++)
		Indent += " ";
	ConsoleWrite(Indent + m_Name);
	for (int i = 0; i < m_lAttribs.Len(); i++)
		ConsoleWrite(CStr("%sAttr %d, Val %d", Indent.Str(), i, DumpInt(m_lAttribs[i].m_Value)));
	for (int i = 0; i < m_lStrings.Len(); i++)
		ConsoleWrite(Indent + CStr("Str %d, ", i) + m_lStrings[i]);
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		ConsoleWrite(CStr("%sChild %d", Indent.Str(), i));
		if (m_lspChildren[i])
			m_lspChildren[i]->Dump(_Indent + 1);
	}
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
spCRPG_Object CRPG_Object::CreateFromClass(const char* _pName, CWorld_Server* _pWServer)
{
	// A null name is treated as an empty one. Finding no class is not an error here, as
	// CreateObject goes on to try a template.
	const CStr Name(_pName ? _pName : "");
	const CStr ClassName = CStr("CRPG_Object_") + Name;
	CReferenceCount* pMade = MRTC_GetObjectManager()->CreateObject(ClassName.Str());
	if (!pMade)
		return nullptr;
	CRPG_Object* pObj = dynamic_cast<CRPG_Object*>(pMade);
	if (!pObj)
	{
		// A class of that name that is no RPG object: released again.
		TPtr<CReferenceCount> spRelease(pMade);
		return nullptr;
	}
	spCRPG_Object spObj(pObj);
	// Name and server are set before OnCreate so that overrides can use them. For a template the
	// name is the class name at this point, and CreateObject replaces it afterwards.
	spObj->m_Name = Name;
	spObj->m_pWServer = _pWServer;
	spObj->OnCreate();
	return spObj;
}

// Gives the evaluated template, from the cache if it is there. Null means there is no such
// template; a template that exists but fails to evaluate throws instead, with the failure's
// message passed on.
spCRegistry CRPG_Object::GetTemplate(const char* _pName, CWorld_Server* _pWServer)
{
	if (!_pName || !_pWServer)
		return nullptr;
	CRPG_TemplateCache* pCache = TemplateCacheOf(_pWServer);
	if (pCache)
		if (CRegistry* pCached = pCache->FindTemplate(_pName))
			return pCached;

	const CRegistry* pTemplates = _pWServer->Registry_GetServer()->FindChild("RPGTEMPLATES");
	// A name that no template carries has no template: evaluating it would only give
	// the lookup record back.
	if (!pTemplates || !pTemplates->FindChild(_pName))
		return nullptr;
	spCRegistry spLookup = new CRegistry_Dynamic;
	spLookup->AddKey("CLASSNAME", _pName);
	spCRegistry spTemplate;
	try
	{
		spTemplate = pTemplates->EvalTemplate_r(spLookup);
	}
	catch (CCException& _Ex)
	{
		throw CCException(nullptr, "CRPG_Object::CreateObject", MRTC_LOCATION,
			(CStr("EvalTemplate_r: ") + _Ex.GetMessage()).Str(), 0);
	}
	if (!spTemplate)
		throw CCException(nullptr, "CRPG_Object::CreateObject", MRTC_LOCATION, "EvalTemplate_r", 0);
	// The root is renamed to the template's own name. Its value is left free for
	// IncludeRPGTemplate, which keeps its include level there.
	spTemplate->SetThisKey(_pName, "");
	if (pCache)
		pCache->AddTemplate(spTemplate);
	return spTemplate;
}

// Tries a class, then a template, then falls back to a plain CRPG_Object that carries the name, so
// an unknown name still gives an object. Null comes back only when nesting is too deep or a
// template has no RPGCLASS. OnFinishEvalKeys runs here for templates only, not for an object made
// straight from a class.
spCRPG_Object CRPG_Object::CreateObject(const char* _pName, CWorld_Server* _pWServer, void* _pContext)
{
	MRTC_ProfileScope Scope("CRPG_Object::CreateObject");
	const CStr Name(_pName ? _pName : "");
	CNestingScope Nesting(t_CreateDepth);
	if (Nesting.TooDeep())
	{
		// The literal is split after \xA7 because c, f, 8 and 0 are hex digits and would otherwise
		// be read as part of the escape.
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: (CRPG_Object::CreateObject) Templates nested deeper than %d at %s",
			int(MAX_NESTING), Name.Str()));
		return nullptr;
	}

	if (spCRPG_Object spObj = CreateFromClass(Name.Str(), _pWServer))
	{
		spObj->m_pContext = _pContext;
		return spObj;
	}

	if (spCRegistry spTemplate = GetTemplate(Name.Str(), _pWServer))
	{
		const CRegistry* pClass = spTemplate->FindChild("RPGCLASS");
		if (!pClass)
			return nullptr;
		if (spCRPG_Object spObj = CreateFromClass(pClass->GetThisValue().Str(), _pWServer))
		{
			// Context and name must be in place before the keys are evaluated: child keys hand the
			// context on, and the name is what Duplicate and the save record use to create the
			// object again. It has to be the template's name, as the class name would lose the
			// template's keys.
			spObj->m_pContext = _pContext;
			spObj->m_Name = Name;
			const CRegistry* pTemplate = spTemplate;
			for (int i = 0; i < pTemplate->GetNumChildren(); i++)
				spObj->OnEvalKey(pTemplate->GetChild(i));
			spObj->OnFinishEvalKeys();
			return spObj;
		}
	}

	ConsoleWrite(CStr("\xA7"
					  "cf80WARNING: (CRPG_Object::CreateObject) Could not create item: %s",
		Name.Str()));
	spCRPG_Object spPlain;
	try
	{
		spPlain = new CRPG_Object;
	}
	catch (std::bad_alloc&)
	{
		throw CCException(nullptr, "CRPG_Object::CreateObject", MRTC_LOCATION, "Out of memory", 0);
	}
	spPlain->m_Name = Name;
	spPlain->m_pWServer = _pWServer;
	spPlain->m_pContext = _pContext;
	return spPlain;
}

// The key's value names the class or template, and the key's own children are evaluated after the
// template's, so they can override them. Child keys add up: one in the template and one here give
// two children. For a template, OnFinishEvalKeys runs twice, once inside CreateObject and once
// here, so overrides must bear a second call.
spCRPG_Object CRPG_Object::CreateObject_2(const CRegistry* _pKey, CWorld_Server* _pWServer, void* _pContext)
{
	if (!_pKey)
		return nullptr;
	spCRPG_Object spObj = CreateObject(_pKey->GetThisValue().Str(), _pWServer, _pContext);
	if (!spObj)
		return nullptr;
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
		spObj->OnEvalKey(_pKey->GetChild(i));
	spObj->OnFinishEvalKeys();
	return spObj;
}

spCRPG_Object CRPG_Object::CreateObject_3(CCFile* _pFile, CWorld_Server* _pWServer, void* _pContext)
{
	return CreateObject_3_r(_pFile, _pWServer, _pContext, 0);
}

// _Depth is the depth the record's root counts as; a higher start leaves fewer levels for its
// children. A null stream throws like any other bad record.
spCRPG_Object CRPG_Object::CreateObject_3_r(CCFile* _pFile, CWorld_Server* _pWServer, void* _pContext, int _Depth)
{
	if (!_pFile)
		RecordFault(CStr(), "no stream");
	SRPGRecord Rec;
	ReadRecord_r(_pFile, Rec, _Depth);
	return BuildRecord_r(Rec, _pWServer, _pContext);
}

// ---------------------------------------------------------------------------------
// Precache
// ---------------------------------------------------------------------------------
void CRPG_Object::IncludeRPGTemplate(const char* _pName, CMapData* _pMapData, CWorld_Server* _pWServer, bool _bForced)
{
	if (!_pName)
		return;
	CNestingScope Nesting(t_IncludeDepth);
	if (Nesting.TooDeep())
	{
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: (CRPG_Object::IncludeRPGTemplate) Templates nested deeper than %d at %s",
			int(MAX_NESTING), _pName));
		return;
	}

	if (CRPG_TemplateCache* pCache = TemplateCacheOf(_pWServer))
	{
		// Level 2 is a forced include and 1 a normal one. A template marked 1 is run again when it
		// is forced and then marked 2, after which both kinds of request return at once.
		const int Level = (_bForced || pCache->m_bRPGForcedInclude) ? 2 : 1;
		if (spCRegistry spTemplate = GetTemplate(_pName, _pWServer))
		{
			if (static_cast<const CRegistry*>(spTemplate.Get())->GetThisValuei() >= Level)
				return;
			// Marked before the include runs, so a template that comes back to itself
			// returns at once.
			spTemplate->SetThisKeyi(Level);
			// Child templates are included with _bForced false, so the flag on the cache is what
			// carries a forced include down to them.
			CForcedIncludeScope Forced(pCache, (Level == 2) ? true : pCache->m_bRPGForcedInclude);
			IncludeRPGRegistry_2(spTemplate, _pMapData, _pWServer);
		}
	}

	spCRegistry spLookup = new CRegistry_Dynamic;
	spLookup->AddKey("CLASSNAME", _pName);
	IncludeRPGRegistry(spLookup, _pMapData, _pWServer);
}

void CRPG_Object::IncludeRPGTemplateFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData,
	CWorld_Server* _pWServer, bool _bForced)
{
	if (!_pKey || !_pTemplate)
		return;
	if (const CRegistry* pKey = _pTemplate->FindChild(_pKey))
		IncludeRPGTemplate(pKey->GetThisValue().Str(), _pMapData, _pWServer, _bForced);
}

// Evaluates against the templates of the map data's registry, not those of the world server, which
// is only passed on. Missing map data or templates mean there is nothing to include and are passed
// over silently.
void CRPG_Object::IncludeRPGRegistry(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	MRTC_ProfileScope Scope("CRPG_Object::IncludeRPGRegistry");
	if (!_pReg || !_pMapData || !_pMapData->m_spWData)
		return;
	CRegistry* pGame = _pMapData->m_spWData->GetRegistry();
	const CRegistry* pTemplates = pGame ? pGame->Find("SERVER\\RPGTEMPLATES") : nullptr;
	if (!pTemplates)
		return;
	if (spCRegistry spTemplate = pTemplates->EvalTemplate_r(_pReg))
		IncludeRPGRegistry_2(spTemplate, _pMapData, _pWServer);
}

// The false answer means no class could be named: there is no RPGCLASS key and the node is not an
// RPGOBJECT whose own value gives the class. An unknown class still returns true, and the child
// templates are included all the same.
bool CRPG_Object::IncludeRPGRegistry_2(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	if (!_pTemplate)
		return false;
	const CRegistry* pClass = _pTemplate->FindChild("RPGCLASS");
	if (!pClass)
	{
		if (_pTemplate->GetThisName() != "RPGOBJECT")
			return false;
		pClass = _pTemplate;
	}
	const CStr ClassName = CStr("CRPG_Object_") + pClass->GetThisValue();
	// Made only to reach the class's OnIncludeTemplate and released on return. OnCreate is not
	// called and the object's own server pointer stays null, so overrides must work from the
	// arguments they are given.
	TPtr<CReferenceCount> spMade(MRTC_GetObjectManager()->CreateObject(ClassName.Str()));
	if (CRPG_Object* pObj = dynamic_cast<CRPG_Object*>(spMade.Get()))
		pObj->OnIncludeTemplate(_pTemplate, _pMapData, _pWServer);
	for (int i = 0; i < _pTemplate->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pTemplate->GetChild(i);
		if (IsChildKey(pChild))
			IncludeRPGTemplate(pChild->GetThisValue().Str(), _pMapData, _pWServer, false);
	}
	return true;
}

void CRPG_Object::IncludeModelFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData)
{
	CWObject::IncludeModelFromKey(_pKey, _pTemplate, _pMapData);
}

void CRPG_Object::IncludeSoundFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData)
{
	CWObject::IncludeSoundFromKey(_pKey, _pTemplate, _pMapData);
}

void CRPG_Object::IncludeClassFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData)
{
	CWObject::IncludeClassFromKey(_pKey, _pTemplate, _pMapData);
}

void CRPG_Object::IncludeSurfaceFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData)
{
	if (!_pKey || !_pTemplate || !_pMapData)
		return;
	if (const CRegistry* pKey = _pTemplate->FindChild(_pKey))
		_pMapData->GetResourceIndex_Surface(pKey->GetThisValue().Str());
}

void CRPG_Object::IncludeAnimFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData)
{
	if (!_pKey || !_pTemplate || !_pMapData)
		return;
	const CRegistry* pKey = _pTemplate->FindChild(_pKey);
	if (!pKey)
		return;
	CStr Value = pKey->GetThisValue();
	// Only the part before the first colon is the animation's name: "run:3" asks for "run". A
	// value starting with "animlist:" is no animation resource and is left alone.
	const CStr Anim = Value.GetStrSep(":");
	if (Anim.CompareNoCase("animlist") != 0)
		_pMapData->GetResourceIndex_Anim(Anim.Str());
}

// ---------------------------------------------------------------------------------
// Save record, duplication
// ---------------------------------------------------------------------------------
namespace
{
void WriteCount(CCFile* _pFile, int _n, const CStr& _Name, const char* _pWhat)
{
	// Counts are stored in 16 signed bits. 32768 would wrap to -32768, which ReadCount refuses, so
	// writing stops here instead of leaving a record that cannot be loaded.
	if (_n > 32767)
		throw CCException(nullptr, "CRPG_Object::Write", MRTC_LOCATION,
			CStr("RPG object %s has %d %ss; a save record holds at most 32767", _Name.Ansi().Str(), _n, _pWhat).Str(), 0);
	_pFile->WriteLE(int16(_n));
}

// The order of fields must stay the same as in ReadRecord_r. An exception from a nested object
// comes after its parents have been partly written, so the stream then holds an incomplete record.
void Write_r(CRPG_Object* _pObj, CCFile* _pFile, int _Depth)
{
	if (_Depth > CRPG_Object::MAX_NESTING)
		throw CCException(nullptr, "CRPG_Object::Write", MRTC_LOCATION,
			CStr("RPG object %s is nested deeper than %d; its record could not be read back",
				_pObj->m_Name.Ansi().Str(), int(CRPG_Object::MAX_NESTING))
				.Str(),
			0);
	_pObj->m_Name.Write(_pFile);
	WriteCount(_pFile, _pObj->m_lAttribs.Len(), _pObj->m_Name, "attribute");
	for (int i = 0; i < _pObj->m_lAttribs.Len(); i++)
	{
		_pFile->WriteLE(_pObj->m_lAttribs[i].m_Value);
		_pFile->WriteLE(_pObj->m_lAttribs[i].m_Max);
	}
	WriteCount(_pFile, _pObj->m_lStrings.Len(), _pObj->m_Name, "string");
	for (int i = 0; i < _pObj->m_lStrings.Len(); i++)
		_pObj->m_lStrings[i].Write(_pFile);
	// Empty child slots are not written, so the count has to be taken first. A, null, B is stored
	// as two children, and B comes back at index 1 instead of 2.
	int nChildren = 0;
	for (int i = 0; i < _pObj->m_lspChildren.Len(); i++)
		nChildren += _pObj->m_lspChildren[i] ? 1 : 0;
	WriteCount(_pFile, nChildren, _pObj->m_Name, "child");
	for (int i = 0; i < _pObj->m_lspChildren.Len(); i++)
		if (_pObj->m_lspChildren[i])
			Write_r(_pObj->m_lspChildren[i], _pFile, _Depth + 1);
}
} // namespace

void CRPG_Object::Write(CCFile* _pFile) { Write_r(this, _pFile, 0); }

void CRPG_Object::WriteRecord(CCFile* _pFile, CRPG_Object* _pObj)
{
	if (_pObj)
	{
		_pObj->Write(_pFile);
		return;
	}
	// The record for no object has the shape of any other, an empty name and three zero counts, so
	// a reader needs no separate marker and BuildRecord_r turns it back into null.
	CStr().Write(_pFile);
	for (int i = 0; i < 3; i++)
		_pFile->WriteLE(int16(0));
}

// Creates a fresh object by name and then replaces its children, attributes and strings with
// copies, children recursively. Fields that a derived class adds are not copied here and are left
// to OnDuplicate, which runs last, when the copy is otherwise complete. Throws if the object
// cannot be created again.
spCRPG_Object CRPG_Object::Duplicate()
{
	spCRPG_Object spCopy = CreateObject(m_Name.Ansi().Str(), m_pWServer, m_pContext);
	if (!spCopy)
		ThrowError("Duplicate", "Unable to duplicate object.");
	spCopy->m_Name = m_Name;
	spCopy->m_lspChildren.SetLen(m_lspChildren.Len());
	// Empty slots stay empty, so the children keep their indices in the copy, unlike in a save
	// record.
	for (int i = 0; i < m_lspChildren.Len(); i++)
		spCopy->m_lspChildren[i] = m_lspChildren[i] ? m_lspChildren[i]->Duplicate() : spCRPG_Object();
	spCopy->m_lAttribs.SetLen(m_lAttribs.Len());
	for (int i = 0; i < m_lAttribs.Len(); i++)
		spCopy->m_lAttribs[i] = m_lAttribs[i];
	spCopy->m_lStrings.SetLen(m_lStrings.Len());
	for (int i = 0; i < m_lStrings.Len(); i++)
		spCopy->m_lStrings[i] = m_lStrings[i];
	spCopy->OnDuplicate(this);
	return spCopy;
}

// ---------------------------------------------------------------------------------
// Children, attributes, strings
// ---------------------------------------------------------------------------------
int CRPG_Object::AddChild(spCRPG_Object _spChild) { return m_lspChildren.Add(_spChild); }

void CRPG_Object::RemoveChild(int _iChild)
{
	m_lspChildren[_iChild] = nullptr; // range-checked
	m_lspChildren.Del(_iChild);
}

CRPG_Object* CRPG_Object::GetChild(int _iChild)
{
	return m_lspChildren.ValidPos(_iChild) ? m_lspChildren[_iChild].Get() : nullptr;
}

// Ignores case and gives the first match, so later children of the same name are not reachable by
// name. The -1 for no match is turned into null by GetChild when called through FindChild.
int CRPG_Object::FindChildIndex(const char* _pName)
{
	if (!_pName)
		return -1;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (m_lspChildren[i] && m_lspChildren[i]->m_Name.CompareNoCase(_pName) == 0)
			return i;
	return -1;
}

CRPG_Object* CRPG_Object::FindChild(const char* _pName) { return GetChild(FindChildIndex(_pName)); }

// Searches depth first, starting with this object itself. A match deep under the first child is
// therefore found before a direct second child of the same name.
CRPG_Object* CRPG_Object::Find_r(const char* _pName)
{
	if (!_pName)
		return nullptr;
	if (m_Name.CompareNoCase(_pName) == 0)
		return this;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (m_lspChildren[i])
			if (CRPG_Object* pFound = m_lspChildren[i]->Find_r(_pName))
				return pFound;
	return nullptr;
}

CRPG_Attrib& CRPG_Object::GetAttrib(int _iAttrib) { return m_lAttribs[_iAttrib]; }
void CRPG_Object::SetNumAttribs(int _nAttribs) { m_lAttribs.SetLen(_nAttribs); }
CStr& CRPG_Object::GetString(int _iString) { return m_lStrings[_iString]; }

// ---------------------------------------------------------------------------------
// World server calls
// ---------------------------------------------------------------------------------
mint CRPG_Object::SendMessage(int _iTarget, int _Msg, int _Param0, int _Param1, int _iSender)
{
	if (!m_pWServer)
		return 0;
	// The sender's index is narrowed to 16 bits, so it must lie within the int16 range to arrive
	// unchanged.
	return m_pWServer->Message_SendToObject(CWObject_Message(_Msg, _Param0, _Param1, int16(_iSender)), _iTarget);
}

bool CRPG_Object::IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo, int _ObjectMask,
	int _MediumMask, int _iExclude)
{
	if (!m_pWServer)
		return false;
	// Stands in when the caller wants no details, because the validity flag is needed below either
	// way: a hit counts only if the collision info is valid too.
	CCollisionInfo Local;
	CCollisionInfo* pInfo = _pInfo ? _pInfo : &Local;
	// A mask of 0 selects the default, so a caller cannot ask for an empty mask.
	const bool bHit = m_pWServer->Phys_IntersectLine_2(_p0, _p1, OBJECT_FLAGS_PROJECTILE, _ObjectMask ? _ObjectMask : 39,
		_MediumMask ? _MediumMask : 3, pInfo, _iExclude);
	return bHit && pInfo->m_bIsValid;
}

bool CRPG_Object::IntersectRay(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir, fp32 _Length, CCollisionInfo* _pInfo,
	int _ObjectMask, int _MediumMask, int _iExclude)
{
	// _Dir is not normalized, so _Length is a distance only for a unit vector: a direction of
	// length 2 with _Length 50 reaches 100 units.
	return IntersectLine(_Origin, _Origin + _Dir * _Length, _pInfo, _ObjectMask, _MediumMask, _iExclude);
}

int CRPG_Object::GetServerRegValuei(const char* _pName, int _Default)
{
	// Without a server the default is returned, so an object that has not been attached to a world
	// can still ask for its settings. The two methods below do the same.
	return m_pWServer ? static_cast<const CRegistry*>(m_pWServer->Registry_GetServer())->GetValuei(_pName, _Default)
					  : _Default;
}

fp32 CRPG_Object::GetServerRegValuef(const char* _pName, fp32 _Default)
{
	return m_pWServer ? static_cast<const CRegistry*>(m_pWServer->Registry_GetServer())->GetValuef(_pName, _Default)
					  : _Default;
}

CStr CRPG_Object::GetServerRegValue(const char* _pName, CStr _Default)
{
	return m_pWServer ? static_cast<const CRegistry*>(m_pWServer->Registry_GetServer())->GetValue(_pName, _Default)
					  : _Default;
}
