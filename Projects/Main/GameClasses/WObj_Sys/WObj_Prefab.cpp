// The prefab: spawns the objects of a prefab world at its own placement, with every
// object name prefixed by "<its index>_" so that each copy is independent, hands the
// MAINENTITY_ keys to the copy's main entity, adopts the objects it spawned, and passes
// impulses and spawn messages on to the main entity.
#include "WObj_LevelScripts.h"

#include "Server/WServer.h"
#include "Server/WServer_Core.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <vector>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Prefab, CWObject_Engine_Path);

namespace
{
// Pops the name prefix when the scope ends, an exception included.
class CNamePrefixScope
{
	CWorld_ServerCore* m_pServer;

public:
	CNamePrefixScope(CWorld_ServerCore* _pServer, const CStr& _Prefix) : m_pServer(_pServer)
	{
		m_pServer->World_PushNamePrefix(_Prefix);
	}
	~CNamePrefixScope() { m_pServer->World_PopNamePrefix(); }
	CNamePrefixScope(const CNamePrefixScope&) = delete;
	CNamePrefixScope& operator=(const CNamePrefixScope&) = delete;
};
} // namespace

bool CWObject_Prefab::IsSafeWorldName(const CStr& _Name)
{
	const char* p = _Name.Str();
	if (!p || !*p)
		return false;
	if (p[0] == '/' || p[0] == '\\' || strchr(p, ':'))
		return false;
	// No ".." as a path step.
	const int Len = _Name.Len();
	for (int i = 0; i + 1 < Len; i++)
		if (p[i] == '.' && p[i + 1] == '.' && (i == 0 || p[i - 1] == '/' || p[i - 1] == '\\') &&
			(i + 2 == Len || p[i + 2] == '/' || p[i + 2] == '\\'))
			return false;
	return true;
}

void CWObject_Prefab::OnCreate() { CWObject_Attach::OnCreate(); }

void CWObject_Prefab::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "PREFAB")
		m_PrefabName = _pKey->GetThisValue();
	else if (Name == "MAINENTITY")
		m_MainEntityName = _pKey->GetThisValue();
	else if (Name.Left(11) == "MAINENTITY_")
	{
		spCRegistry spDup = _pKey->Duplicate();
		spDup->SetThisKey(Name.DelLeft(11).Str(), _pKey->GetThisValue());
		m_lspMainEntityKeys.Add(TPtr<CRegistry>(spDup.Get()));
	}
	else
		CWObject_Engine_Path::OnEvalKey(_pKey);
}

void CWObject_Prefab::OnFinishEvalKeys()
{
	CWObject_Engine_Path::OnFinishEvalKeys();
	CWorld_ServerCore* pServer = dynamic_cast<CWorld_ServerCore*>(m_pWServer);
	if (!pServer || !m_PrefabName.Len())
		return;
	if (!IsSafeWorldName(m_PrefabName))
	{
		ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWObject_Prefab) %s: the prefab world must be a name inside the worlds folder, refused.",
			m_PrefabName.Str()));
		return;
	}
	CNamePrefixScope Prefix(pServer, CStr("%i_", m_iObject));
	// What exists before the spawn, so that only what it creates is adopted.
	const int nBefore = pServer->Object_GetNumObjects();
	std::vector<bool> lExisted(size_t(std::max(0, nBefore)), false);
	for (int i = 0; i < nBefore; i++)
		lExisted[size_t(i)] = pServer->Object_Get(i) != nullptr;
	const CMat4Dfp32 Transform = pServer->Object_GetPositionMatrix(m_iObject);
	// A prefab world that is missing or unreadable is a fault of the map: the prefab
	// stays, empty, and the map loads on.
	try
	{
		pServer->World_SpawnObjectsFromWorld(m_PrefabName, 0, &Transform, false);
	}
	catch (CCException& _Ex)
	{
		ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWObject_Prefab) %s could not be spawned: %s", m_PrefabName.Str(),
			_Ex.GetExceptionText().Str()));
	}

	if (m_MainEntityName.Len())
	{
		m_MainEntityName = pServer->TranslateTargetName(m_MainEntityName);
		const int iMain = pServer->Object_FindTarget(m_MainEntityName.Str());
		if (CWObject* pMain = (iMain > 0) ? pServer->Object_Get(iMain) : nullptr)
		{
			for (int k = 0; k < m_lspMainEntityKeys.Len(); k++)
				pMain->OnEvalKey(m_lspMainEntityKeys[k]);
			pServer->Object_AddChild(m_iObject, iMain);
		}
		m_lspMainEntityKeys.Clear();
	}
	const int nAfter = pServer->Object_GetNumObjects();
	for (int i = 1; i < nAfter; i++)
	{
		if (i == m_iObject || (i < nBefore && lExisted[size_t(i)]) || !pServer->Object_Get(i))
			continue;
		if (pServer->Object_GetParent(i) <= 0)
			pServer->Object_AddChild(m_iObject, i);
	}
}

mint CWObject_Prefab::OnMessage(const CWObject_Message& _Msg)
{
	if ((_Msg.m_Msg == OBJMSG_IMPULSE || _Msg.m_Msg == OBJMSG_SPAWN) && m_MainEntityName.Len() && m_pWServer)
	{
		const int iMain = m_pWServer->Object_FindTarget(m_MainEntityName.Str());
		if (iMain > 0 && m_pWServer->Object_Get(iMain))
			return m_pWServer->Message_SendToObject(_Msg, iMain);
	}
	return CWObject_Engine_Path::OnMessage(_Msg);
}
