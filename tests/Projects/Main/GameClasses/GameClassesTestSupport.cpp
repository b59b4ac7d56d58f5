/*
 * Records the calls an RPG object receives as text lines in one static list, and supplies the
 * server and registry those calls run against. RPGWorld::SetUp empties the list and installs a
 * plain server; a test may then swap in the cached one and set templates. Probe objects share the
 * list, so it also shows the order of calls between objects.
 */
#include "GameClassesTestSupport.h"

#include "WObjCore.h"

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Probe, CRPG_Object);

std::vector<std::string> CRPG_Object_Probe::ms_lEvents;
CRPG_TemplateCache* CRPG_Object_Probe::ms_pOtherServer = nullptr;

namespace
{
std::string Text(const CStr& _s) { return _s.Str() ? _s.Str() : ""; }
} // namespace

namespace NGameClassesTest
{
spCRegistry ParseRegistry(const std::string& _Text)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->XRG_Parse(_Text.c_str(), _Text.c_str(), int(_Text.size()), CStr());
	return spReg;
}

CRegistry* CRPGCachedServer::FindTemplate(const char* _pName)
{
	// Counted before the search, so a lookup that finds nothing counts too.
	m_nFinds++;
	for (spCRegistry& spTemplate : m_lspTemplates)
		if (spTemplate->GetThisName().CompareNoCase(_pName) == 0)
			return spTemplate;
	return nullptr;
}

} // namespace NGameClassesTest

void CRPG_Object_Probe::OnCreate()
{
	ms_lEvents.push_back("create " + Text(m_Name));
	CRPG_Object::OnCreate();
}

bool CRPG_Object_Probe::OnEvalKey(const CRegistry* _pKey)
{
	ms_lEvents.push_back("key " + Text(_pKey->GetThisName()) + "=" + Text(_pKey->GetThisValue()));
	// ANSWER stops here and does not reach the base class; other keys get the base's verdict.
	if (_pKey->GetThisName() == "ANSWER")
	{
		m_Answer = _pKey->GetThisValuei();
		return true;
	}
	return CRPG_Object::OnEvalKey(_pKey);
}

void CRPG_Object_Probe::OnFinishEvalKeys() { ms_lEvents.push_back("finish " + Text(m_Name)); }

void CRPG_Object_Probe::OnIncludeTemplate(CRegistry* _pTemplate, CMapData*, CWorld_Server* _pWServer)
{
	// The cache is a sibling base of the server, hence the cross-cast; a plain server yields null
	// and is recorded as forced=-1.
	CRPG_TemplateCache* pCache = dynamic_cast<CRPG_TemplateCache*>(_pWServer);
	std::string Line = "include " + Text(_pTemplate->GetThisName()) + " forced=" +
					   std::to_string(pCache ? int(pCache->m_bRPGForcedInclude) : -1);
	if (ms_pOtherServer)
		Line += " other=" + std::to_string(int(ms_pOtherServer->m_bRPGForcedInclude));
	ms_lEvents.push_back(Line);
}

void CRPG_Object_Probe::OnDuplicate(const CRPG_Object* _pSource)
{
	ms_lEvents.push_back("duplicate " + Text(_pSource->m_Name));
}

int CRPG_Object_Probe::OnMessage(CRPG_Object* _pParent, const CWObject_Message& _Msg, int _iObject)
{
	ms_lEvents.push_back("msg " + Text(m_Name) + " " + std::to_string(_Msg.m_Msg));
	// The base runs even when m_Answer will replace its result: with ANSWER 5 and a base result of
	// 2, the base still handles the message and 5 is returned.
	const int Children = CRPG_Object::OnMessage(_pParent, _Msg, _iObject);
	return m_Answer ? m_Answer : Children;
}

bool CRPG_Object_Probe::OnProcess(CRPG_Object* _pRoot, const CMat4Dfp32* _pMat, int _iObject)
{
	ms_lEvents.push_back("process " + std::to_string(_pRoot != nullptr) + " " +
						 (_pMat ? Text(_pMat->GetRow(3).GetString()) : std::string("null")) + " " +
						 std::to_string(_iObject));
	return false;
}

bool CRPG_Object_Probe::PreProcess(CRPG_Object*, const CMat4Dfp32*, int)
{
	ms_lEvents.push_back("preprocess");
	return false;
}

namespace NGameClassesTest
{
void RPGWorld::SetUp()
{
	// The base fixture comes first, since NewServer uses its registry and map data.
	NWorldTest::WObjWorld::SetUp();
	CRPG_Object_Probe::ms_lEvents.clear();
	CRPG_Object_Probe::ms_pOtherServer = nullptr;
	m_spServer = NewServer(false).Get();
}

void RPGWorld::TearDown()
{
	CRPG_Object_Probe::ms_pOtherServer = nullptr;
	NWorldTest::WObjWorld::TearDown();
}

TPtr<CRPGTestServer> RPGWorld::NewServer(bool _bCached)
{
	// m_spServer is still the old server here, as callers assign the result afterwards; its
	// objects and map data are let go before the new server takes over.
	if (m_spServer)
	{
		m_spServer->m_lspObjects.clear();
		m_spServer->m_spMapData = nullptr;
	}
	TPtr<CRPGTestServer> spServer = _bCached ? new CRPGCachedServer : new CRPGTestServer;
	spServer->m_spGameReg = m_spReg;
	spServer->m_spMapData = m_spMapData;
	m_spMapData->m_pWServer = spServer;
	return spServer;
}

void RPGWorld::SetTemplates(const std::string& _Text)
{
	CRegistry* pServer = m_spReg->CreateDir("SERVER");
	// Dropping the earlier key makes a second call replace the templates.
	pServer->DeleteKey("RPGTEMPLATES");
	spCRegistry spTemplates = ParseRegistry(_Text);
	spTemplates->RenameThisKey("RPGTEMPLATES");
	pServer->AddReg(spTemplates);
}
} // namespace NGameClassesTest
