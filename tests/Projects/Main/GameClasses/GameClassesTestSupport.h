// What the tests of the game classes share: world-server doubles with a server
// registry (one of them also with the game server's RPG template cache), RPG object
// classes that record what is asked of them, and a fixture over the world-object
// fixture of the world classes' tests with such a server.
#ifndef GAMECLASSESTESTSUPPORT_H
#define GAMECLASSESTESTSUPPORT_H

#include "WObjTestSupport.h"

#include "MFile.h"
#include "WMapData.h"
#include "WrittenBytes.h"
#include "Wrpg/WRPGCore.h"

#include <string>
#include <vector>

// An RPG object that records, in ms_lEvents: "create NAME", "key NAME=VALUE",
// "finish NAME", "include TEMPLATE forced=0|1" (the forced-include flag of the server
// it is given, and of ms_pOtherServer as "other=0|1" when that is set), "duplicate
// SOURCE", "msg NAME ID", "process ROOT MATRIX INDEX", "preprocess". Its message
// answer is the key "ANSWER" (0 by default); -2 removes nothing and answers 0 after
// recording.
class CRPG_Object_Probe : public CRPG_Object
{
	MRTC_DECLARE;

public:
	static std::vector<std::string> ms_lEvents;
	static CRPG_TemplateCache* ms_pOtherServer;
	int m_Answer = 0;

	void OnCreate() override;
	bool OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;
	void OnDuplicate(const CRPG_Object* _pSource) override;
	int OnMessage(CRPG_Object* _pParent, const CWObject_Message& _Msg, int _iObject) override;
	bool OnProcess(CRPG_Object* _pRoot, const CMat4Dfp32* _pMat, int _iObject) override;
	bool PreProcess(CRPG_Object* _pRoot, const CMat4Dfp32* _pMat, int _iObject) override;
};

namespace NGameClassesTest
{
// Registry text ("*KEY value" and braces) as a node holding the keys.
spCRegistry ParseRegistry(const std::string& _Text);

// A world-server double whose game registry is the fixture's (the world data's), with
// the server registry as its "SERVER" child.
class CRPGTestServer : public NWorldTest::CTestWorldServer
{
public:
	spCRegistry m_spGameReg;
	CRegistry* Registry_GetGame() override { return m_spGameReg; }
	CRegistry* Registry_GetServer() override { return m_spGameReg->CreateDir("SERVER"); }
	// Registry 0 of client 0 (the game-state registry) when set; no other.
	spCRegistry m_spGameStateReg;
	CRegistry* Registry_GetClientNetReg(int _iClient, int _iReg) override
	{
		return (_iClient == 0 && _iReg == 0) ? m_spGameStateReg.Get() : nullptr;
	}
};

// The same with the game server's template cache: FindTemplate counts its calls.
class CRPGCachedServer : public CRPGTestServer, public CRPG_TemplateCache
{
public:
	std::vector<spCRegistry> m_lspTemplates;
	int m_nFinds = 0;
	CRegistry* FindTemplate(const char* _pName) override;
	void AddTemplate(spCRegistry _spTemplate) override { m_lspTemplates.push_back(_spTemplate); }
};

// The world-object fixture with a CRPGTestServer (or, when the test asks for it with
// UseCachedServer, a CRPGCachedServer) over the fixture's map data.
class RPGWorld : public NWorldTest::WObjWorld
{
public:
	void SetUp() override;
	void TearDown() override;

	// A new server of the kind given, over the fixture's registry and map data (the map
	// data's server becomes it).
	TPtr<CRPGTestServer> NewServer(bool _bCached);
	void UseCachedServer() { m_spServer = NewServer(true).Get(); }
	CRPGTestServer* S() { return static_cast<CRPGTestServer*>(m_spServer.Get()); }
	CRPGCachedServer* Cached() { return dynamic_cast<CRPGCachedServer*>(m_spServer.Get()); }

	// Sets the server registry's "RPGTEMPLATES" to the parsed text (the children of the
	// text's top level are the templates).
	void SetTemplates(const std::string& _Text);
	std::vector<std::string>& Events() { return ::CRPG_Object_Probe::ms_lEvents; }
	// The console lines written while _f runs.
	template <class F>
	std::vector<std::string> ConsoleOf(F _f)
	{
		const size_t n = m_Con.m_lLines.size();
		_f();
		return std::vector<std::string>(m_Con.m_lLines.begin() + std::ptrdiff_t(n), m_Con.m_lLines.end());
	}
	// The lines Dump(0) of the object writes.
	std::vector<std::string> DumpOf(CRPG_Object* _pObj)
	{
		return ConsoleOf([&] { _pObj->Dump(0); });
	}
};

// A read-only memory file over _Bytes (which must outlive it).
class CReadFile
{
public:
	std::vector<uint8> m_Bytes;
	CCFile m_File;
	explicit CReadFile(const std::vector<uint8>& _Bytes) : m_Bytes(_Bytes)
	{
		if (m_Bytes.empty())
			m_Bytes.reserve(1);
		m_File.Open(m_Bytes.data(), int(_Bytes.size()), int(_Bytes.size()));
	}
	CCFile* operator->() { return &m_File; }
	CCFile* Get() { return &m_File; }
};

// A map data over the fixture's world data that notes every resource asked of it by
// class and name (the name without its class prefix), whether or not the resource can
// be made: what a precache asks for shows even for classes the tests have no
// resources of.
class CRecordingMapData : public CMapData
{
public:
	std::vector<std::pair<int, std::string>> m_lAsked;
	int GetResourceIndex(const char* _pName, int _iClass) override
	{
		const std::string Name = _pName ? _pName : "";
		const size_t iColon = Name.find(':');
		m_lAsked.emplace_back(_iClass, (iColon == std::string::npos) ? Name : Name.substr(iColon + 1));
		return CMapData::GetResourceIndex(_pName, _iClass);
	}
	// The names asked of class _iClass, in order.
	std::vector<std::string> Asked(int _iClass) const
	{
		std::vector<std::string> l;
		for (const auto& a : m_lAsked)
			if (a.first == _iClass)
				l.push_back(a.second);
		return l;
	}
};

// A new recording map data of the fixture's world, served by _pWServer.
inline TPtr<CRecordingMapData> NewRecordingMapData(CWorldDataCore* _pWData, CWorld_Server* _pWServer)
{
	TPtr<CRecordingMapData> spMapData = new CRecordingMapData;
	spMapData->m_pWServer = _pWServer;
	spMapData->Create(spCWorldData(_pWData));
	spMapData->SetWorld("Maps\\Level01.xmp");
	return spMapData;
}
} // namespace NGameClassesTest

#endif
