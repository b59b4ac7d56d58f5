// A stand-in system object for the system layer's tests, and a scope that registers it
// as "SYSTEM".
#ifndef TESTSYSTEM_H
#define TESTSYSTEM_H

#include "Misc/MRegistry.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "MSystem_Core.h" // the display-context container the interface returns

#include <vector>

namespace NTestSupport
{
// A system that holds only an environment, records its subsystem list, counts busy
// calls and notes a quit request; everything else does nothing.
class CTestSystem : public CSystem
{
public:
	spCRegistry m_spEnv = new CRegistry_Dynamic;
	// Added subsystems in order; a removed one is left as a null entry.
	std::vector<CSubSystem*> m_lpSubSystems;
	int m_nBusy = 0;

	void Create(void*, void*, char*, int, const char*) override {}
	void Destroy() override {}
	void CreateInput() override {}
	void CreateTextureContext(int, int) override {}
	void System_Add(CSubSystem* _p) override { m_lpSubSystems.push_back(_p); }
	void System_Remove(CSubSystem* _p) override
	{
		for (auto& p : m_lpSubSystems)
			if (p == _p)
				p = nullptr;
	}
	void System_BroadcastMessage(const CSS_Msg&) override {}
	int System_SendMessage(const char*, const CSS_Msg&) override { return 0; }
	void DoBusy(int) override { m_nBusy++; }
	void DoModal() override {}
	void Parser_Quit() override { m_bQuitRequested = true; }
	bool IsRendering() override { return false; }
	void Render(CDisplayContext*, int) override {}
	void Refresh() override {}
	void InitCPUFrequencyConstant() override {}
	CApplication* GetApp() override { return nullptr; }
	void DestroyApp() override {}
	CRegistry* GetRegistry() override { return m_spEnv; }
	CRegistry* GetEnvironment() override { return m_spEnv; }
	CRegistry* GetOptions(bool) override { return nullptr; }
	int ReadOptions() override { return 0; }
	int WriteOptions() override { return 0; }
	TPtr<CDisplayContextContainer> CreateDisplayContext(const char*) override { return TPtr<CDisplayContextContainer>(); }
	void DC_Set(int) override {}
	void DC_InitFromEnvironment() override {}
	CStr GetCaption() override { return CStr(); }
	void SetCaption(CStr) override {}
	void Win32_CreateInfo() override {}
	void* Win32_GethWnd(int) override { return nullptr; }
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
} // namespace NTestSupport

#endif
