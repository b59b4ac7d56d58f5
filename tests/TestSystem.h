// The one stand-in system object of the tests and fuzz targets, and a scope that
// registers it as "SYSTEM".
#ifndef TESTSYSTEM_H
#define TESTSYSTEM_H

#include "Misc/MRegistry.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "MSystem_Core.h" // the display-context container the interface returns

#include <algorithm>
#include <vector>

namespace NTestSupport
{
// A system that holds only an environment (also its registry root), keeps its subsystem
// list (broadcasts and refreshes reach every entry), counts busy calls, notes a quit
// request and hands out m_hWnd as its main window; everything else does nothing.
class CTestSystem : public CSystem
{
public:
	spCRegistry m_spEnv = new CRegistry_Dynamic;
	// The subsystems in the order they were added; a removed one leaves the list.
	std::vector<CSubSystem*> m_lpSubSystems;
	int m_nBusy = 0;
	void* m_hWnd = nullptr;

	void Create(void*, void*, char*, int, const char*) override {}
	void Destroy() override {}
	void CreateInput() override {}
	void CreateTextureContext(int, int) override {}
	void System_Add(CSubSystem* _p) override { m_lpSubSystems.push_back(_p); }
	void System_Remove(CSubSystem* _p) override
	{
		m_lpSubSystems.erase(std::remove(m_lpSubSystems.begin(), m_lpSubSystems.end(), _p), m_lpSubSystems.end());
	}
	void System_BroadcastMessage(const CSS_Msg& _Msg) override
	{
		for (CSubSystem* p : m_lpSubSystems)
			p->OnMessage(_Msg);
	}
	int System_SendMessage(const char*, const CSS_Msg&) override { return 0; }
	void DoBusy(int) override { m_nBusy++; }
	void DoModal() override {}
	void Parser_Quit() override { m_bQuitRequested = true; }
	bool IsRendering() override { return false; }
	void Render(CDisplayContext*, int) override {}
	void Refresh() override
	{
		for (CSubSystem* p : m_lpSubSystems)
			p->OnRefresh(0);
	}
	void InitCPUFrequencyConstant() override {}
	CApplication* GetApp() override { return nullptr; }
	void DestroyApp() override {}
	CRegistry* GetRegistry() override { return m_spEnv; }
	CRegistry* GetEnvironment() override { return m_spEnv; }
	spCRegistry m_spOptions; // none unless a test gives the system its options
	CRegistry* GetOptions(bool) override { return m_spOptions; }
	int ReadOptions() override { return 0; }
	int WriteOptions() override { return 0; }
	TPtr<CDisplayContextContainer> CreateDisplayContext(const char*) override { return TPtr<CDisplayContextContainer>(); }
	void DC_Set(int) override {}
	void DC_InitFromEnvironment() override {}
	CStr GetCaption() override { return CStr(); }
	void SetCaption(CStr) override {}
	void Win32_CreateInfo() override {}
	void* Win32_GethWnd(int) override { return m_hWnd; }
	void* Win32_GethInstance() override { return nullptr; }
	void* Win32_GethAppIcon() override { return nullptr; }
};

// Registers a fresh CTestSystem as "SYSTEM" for a scope. m_pSystem stays valid while
// the scope lives (m_spSystem holds it).
class CSystemScope
{
public:
	CTestSystem* m_pSystem;
	TPtr<CReferenceCount> m_spSystem;
	CSystemScope() : m_pSystem(new CTestSystem), m_spSystem(m_pSystem)
	{
		MRTC_GetObjectManager()->RegisterObject(m_spSystem, "SYSTEM");
	}
	~CSystemScope() { MRTC_GetObjectManager()->UnregisterObject(m_spSystem, "SYSTEM"); }
	CSystemScope(const CSystemScope&) = delete;
	CSystemScope& operator=(const CSystemScope&) = delete;
};
// A stand-in system registered as "SYSTEM" on first use and kept for the whole run,
// for fuzz targets and benchmarks whose readers look it up.
inline CTestSystem* ProcessTestSystem()
{
	static CTestSystem* s_pSystem = nullptr;
	if (!s_pSystem)
	{
		s_pSystem = new CTestSystem;
		TPtr<CReferenceCount> spSystem = s_pSystem;
		MRTC_GetObjectManager()->RegisterObject(spSystem, "SYSTEM");
	}
	return s_pSystem;
}
} // namespace NTestSupport

#endif
