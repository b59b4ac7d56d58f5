// The system object's start-up and shutdown, its subsystem list with the refresh and
// busy notifications, and the global contexts it owns.
#include "MSystem_Core.h"
#include "Input/MInput.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBContext.h"
#include "Sound/MWaveContext.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_StateFolder.h"
#include "MRTC_System.h"

MRTC_IMPLEMENT_UNREGISTERED(CSystemCore, CSystem);

CSystemCore::CSystemCore()
	: m_pCmdLine(nullptr), m_RefreshNesting(0), m_bRendering(false), m_bXRLoaded(false), m_bEnvironmentReady(false),
	  m_bEnvironmentFileRead(false), m_iCurrentDC(-1), m_MemoryCheck(0)
{
}

CSystemCore::~CSystemCore()
{
	// Only the references still held are dropped: a system deleted without Destroy
	// unregisters nothing and writes no file. The console goes before the registry,
	// so its history save never finds a half-taken-down system.
	m_spVBContext = nullptr;
	m_spSurfaceContext = nullptr;
	m_spApp = nullptr;
	m_spWC = nullptr;
	m_spTC = nullptr;
	m_spDisplay = nullptr;
	m_spInput = nullptr;
	m_spCon = nullptr;
	m_spRegistry = nullptr;
}

// ---------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------
void CSystemCore::Create(char* _pCmdLine, const char* _pAppClassName)
{
	MRTC_ProfileScope Scope("CSystemCore::Create", "SYSTEMCORE");

	m_pCmdLine = _pCmdLine;
	m_CommandLine = CStr(_pCmdLine ? _pCmdLine : "");
	m_AppClassName = CStr(_pAppClassName ? _pAppClassName : "");

	CSystem* pSystem = MSystem_GetSystem();
	if (!pSystem)
		ThrowError("Create", "No system.");
	pSystem->System_Add(this);

	CreateSystems();
	CreateXR();
	CreateTextureContext(GetEnvironment()->GetValuei("XR_MAXTEXTURES", 0x3000), 0);
	DC_InitList();

	ConsoleWriteL(CStr("Processor detected: %s", MRTC_GetSystemInfo().GetCPUName(true)));

	if (!m_AppClassName.Len())
	{
		LogToSystemLog("WARNING: No application object created.");
		return;
	}

	LogToSystemLog(CStr("(CSystemCore::Create) Creating application: %s", m_AppClassName.Str()));
	m_spApp = nullptr;
	CReferenceCount* pObj = MRTC_GetObjectManager()->GetClassRegistry()->CreateObject(m_AppClassName.Str());
	TPtr<CReferenceCount> spObj = pObj;
	CApplication* pApp = dynamic_cast<CApplication*>(pObj);
	// A created object that is no application is dropped with its only reference.
	if (!pApp)
		ThrowError("Create", CStr("Failed to create application object. (%s)", m_AppClassName.Str()).Str());
	m_spApp = pApp;
	spObj = nullptr;
	m_spApp->Create();
}

void CSystemCore::CreateSystems()
{
	MRTC_ProfileScope Scope("CSystemCore::CreateSystems");

	MFloat_Init();

	LogToSystemLog("(CSystemCore::CreateRegistry) Creating Registry...");
	CRegistry_Dynamic* pRoot = new CRegistry_Dynamic;
	if (!pRoot)
		ThrowMemError("CreateSystems");
	m_spRegistry = pRoot;

	CreateEnvironment();
	m_OptionsFile = MRTC_GetStatePath("Options.cfg");
	m_bEnvironmentReady = true;

	{
		MRTC_ProfileScope ConsoleScope("Console");
		LogToSystemLog("(CSystemCore::CreateSystems) Creating Console...");
		TPtr<CConsole> spCon = new CConsole;
		if (!spCon)
			ThrowMemError("CreateSystems");
		spCon->Create(GetEnvironment()->GetValuei("CON_LINES", CConsole::DEFAULT_LINES), "SYSTEM.CONSOLE");
		m_spCon = spCon;
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spCon.Get()), "SYSTEM.CONSOLE");
	}

	{
		MRTC_ProfileScope WaveScope("WaveContext");
		LogToSystemLog("(CSystemCore::CreateSystems) Creating WaveContext...");
		// Given its capacity before it is registered, so no container finds a context
		// without IDs. A capacity the context refuses leaves the system without one.
		try
		{
			TPtr<CWaveContext> spWC = new CWaveContext(GetEnvironment()->GetValuei("SND_MAXWAVES", 8192));
			MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spWC.Get()), "SYSTEM.WAVECONTEXT");
			m_spWC = spWC.Get();
		}
		catch (CCException&)
		{
			LogToSystemLog("    ...not available.");
		}
	}

	m_spCon->AddSubSystem(this);
}

void CSystemCore::CreateXR()
{
	MRTC_ProfileScope Scope("CSystemCore::CreateXR");
	LogToSystemLog("(CSystemCore::CreateSystems) Initializing XR...");
	CStr XRPath = m_ExePath + "MXR.dll";
	if (!CDiskUtil::FileExists(XRPath))
	{
		LogToSystemLog("    ...MXR.dll unavailable.");
		return;
	}
	if (MRTC_GetObjectManager()->GetFlags())
	{
		try
		{
			MRTC_GetObjectManager()->GetClassRegistry()->LoadClassLibrary(XRPath.Str());
			m_bXRLoaded = true;
		}
		catch (CCException&)
		{
			LogToSystemLog("(CSystemCore::CreateSystems) Failure loading MXR.dll");
		}
	}
}

TPtr<CReferenceCount> CSystemCore::CreateGlobalContext(const char* _pClassName, const char* _pName)
{
	TPtr<CReferenceCount> spContext = MRTC_GetObjectManager()->CreateObject(_pClassName);
	if (!spContext)
	{
		LogToSystemLog("    ...not available.");
		return spContext;
	}
	MRTC_GetObjectManager()->RegisterObject(spContext, _pName);
	return spContext;
}

void CSystemCore::DestroyGlobalContext(TPtr<CReferenceCount>& _spContext, const char* _pName)
{
	if (_spContext)
		MRTC_GetObjectManager()->UnregisterObject(_spContext, _pName);
	_spContext = nullptr;
}

void CSystemCore::CreateTextureContext(int _MaxTextures, int _Value2)
{
	// The texture context is made usable with its capacity before it is registered,
	// so no container ever finds a context without IDs. The surface context is made
	// by class name (it lives in the renderer's library, which the system layer does
	// not see); its construction leaves it in the state its Create gives, and it is
	// reported as not available in programs that do not link it.
	MRTC_ProfileScope Scope("CSystemCore::CreateTextureContext");
	LogToSystemLog("(CSystemCore::CreateSystems) Creating texture context...");
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CTextureContext");
		CTextureContext* pTC = dynamic_cast<CTextureContext*>(spObj.Get());
		if (pTC)
		{
			pTC->Create(_MaxTextures, _Value2);
			MRTC_GetObjectManager()->RegisterObject(spObj, "SYSTEM.TEXTURECONTEXT");
			m_spTC = spObj;
		}
		else
			LogToSystemLog("    ...not available.");
	}
	LogToSystemLog("(CSystemCore::CreateSystems) Creating surface context...");
	m_spSurfaceContext = CreateGlobalContext("CXR_SurfaceContext", "SYSTEM.SURFACECONTEXT");
	LogToSystemLog("(CSystemCore::CreateSystems) Creating VB context...");
	int MaxVB = 8192;
	if (CRegistry* pEnv = GetEnvironment())
		MaxVB = pEnv->GetValuei("XR_MAXVERTEXBUFFERS", 8192);
	{
		// Like the texture context, the VB context has its IDs before anyone finds it.
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_VBContext");
		CXR_VBContext* pVBC = dynamic_cast<CXR_VBContext*>(spObj.Get());
		if (pVBC)
		{
			pVBC->Create(MaxVB);
			MRTC_GetObjectManager()->RegisterObject(spObj, "SYSTEM.VBCONTEXT");
			m_spVBContext = spObj;
		}
		else
			LogToSystemLog("    ...not available.");
	}
}

void CSystemCore::CreateInput()
{
	LogToSystemLog("(CSystemCore::CreateSystems) Creating InputContext...");
	// Created by class name and then created for real: it joins the console and the
	// subsystem list and makes its key queue.
	m_spInput = MCreateInputContext().Get();
}

// ---------------------------------------------------------------------------------
// Shutdown
// ---------------------------------------------------------------------------------
void CSystemCore::Destroy()
{
	MRTC_ProfileScope Scope("CSystemCore::Destroy");
	LogToSystemLog("(CSystemCore::Destroy)");
	CStr SaveError;

	m_spApp = nullptr;
	m_spInput = nullptr;

	DestroyGlobalContext(m_spVBContext, "SYSTEM.VBCONTEXT");
	DestroyGlobalContext(m_spSurfaceContext, "SYSTEM.SURFACECONTEXT");
	// The used-texture log is a diagnostic: failing to write it never stops shutdown.
	if (CTextureContext* pTC = dynamic_cast<CTextureContext*>(m_spTC.Get()))
	{
		if (m_spRegistry && m_bEnvironmentReady && GetEnvironment()->GetValuei("RESOURCES_LOG", 0) != 0)
		{
			try
			{
				pTC->LogUsed();
			}
			catch (CCException&)
			{
				LogToSystemLog(CStr("(CSystemCore::Destroy) Error writing ") + CTextureContext::GetUsedLogPath());
			}
		}
	}
	DestroyGlobalContext(m_spTC, "SYSTEM.TEXTURECONTEXT");

	if (m_bXRLoaded && MRTC_GetObjectManager()->GetFlags())
	{
		try
		{
			MRTC_GetObjectManager()->GetClassRegistry()->UnloadClassLibrary((m_ExePath + "MXR.dll").Str());
		}
		catch (CCException&)
		{
		}
	}
	m_bXRLoaded = false;

	// The used-wave log is a diagnostic as well.
	if (CWaveContext* pWC = dynamic_cast<CWaveContext*>(m_spWC.Get()))
	{
		try
		{
			pWC->LogUsed();
		}
		catch (CCException&)
		{
			LogToSystemLog(CStr("(CSystemCore::Destroy) Error writing ") + CWaveContext::GetUsedLogPath());
		}
	}
	DestroyGlobalContext(m_spWC, "SYSTEM.WAVECONTEXT");

	if (m_spCon)
	{
		m_spCon->RemoveSubSystem(this);
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spCon.Get()), "SYSTEM.CONSOLE");
		m_spCon = nullptr;
	}

	if (m_spRegistry && m_bEnvironmentReady)
	{
		try
		{
			WriteOptions();
		}
		catch (CCException&)
		{
			LogToSystemLog(CStr("(CSystemCore::Destroy) Error writing options ") + m_OptionsFile);
		}
		try
		{
			SaveEnvironment();
		}
		catch (CCException& _Ex)
		{
			// Shutdown goes on; the failure is raised once everything is down, so the
			// run fails and says why instead of losing the settings quietly.
			LogToSystemLog(CStr("(CSystemCore::Destroy) Error writing environment ") + m_EnvironmentFile);
			SaveError = CStr("Could not write the environment file ") + m_EnvironmentFile + ": " + _Ex.GetMessage();
		}
	}

	CSystem* pSystem = MSystem_GetSystem();
	if (!pSystem)
		ThrowError("Destroy", "No system.");
	pSystem->System_Remove(this);

	LogToSystemLog("(CSystemCore::Destroy) Destroying registry.");
	m_bEnvironmentReady = false;
	m_spRegistry = nullptr;
	LogToSystemLog("(CSystemCore::Destroy) Done.");
	if (SaveError.Len())
		ThrowError("Destroy", SaveError.Str());
}

// ---------------------------------------------------------------------------------
// Subsystem list
// ---------------------------------------------------------------------------------
void CSystemCore::System_Add(CSubSystem* _pSubSystem)
{
	if (!_pSubSystem)
		return;
	int iFree = -1;
	for (int i = 0; i < m_lpSubSystems.Len(); i++)
	{
		if (m_lpSubSystems[i] == _pSubSystem)
			return;
		if (!m_lpSubSystems[i] && iFree < 0)
			iFree = i;
	}
	if (iFree >= 0)
		m_lpSubSystems[iFree] = _pSubSystem;
	else
		m_lpSubSystems.Add(_pSubSystem);
}

void CSystemCore::System_Remove(CSubSystem* _pSubSystem)
{
	if (!_pSubSystem)
		return;
	for (int i = 0; i < m_lpSubSystems.Len(); i++)
		if (m_lpSubSystems[i] == _pSubSystem)
		{
			m_lpSubSystems[i] = nullptr;
			return;
		}
}

void CSystemCore::System_BroadcastMessage(const CSS_Msg& _Msg)
{
	// The length is read again at every step: receivers may add and remove entries.
	for (int i = 0; i < m_lpSubSystems.Len(); i++)
	{
		CSubSystem* pSubSystem = m_lpSubSystems[i];
		if (pSubSystem)
			pSubSystem->OnMessage(_Msg);
	}
}

int CSystemCore::System_SendMessage(const char*, const CSS_Msg&)
{
	return 0;
}

void CSystemCore::NotifyAll(bool _bBusy, int _Context)
{
	if (m_RefreshNesting)
		return;
	m_RefreshNesting = 1;
	try
	{
		for (int i = 0; i < m_lpSubSystems.Len(); i++)
		{
			CSubSystem* pSubSystem = m_lpSubSystems[i];
			if (!pSubSystem)
				continue;
			if (_bBusy)
				pSubSystem->OnBusy(_Context);
			else
				pSubSystem->OnRefresh(_Context);
		}
	}
	catch (...)
	{
		m_RefreshNesting--;
		throw;
	}
	m_RefreshNesting--;
}

void CSystemCore::Refresh()
{
	NotifyAll(false, 0);
}

void CSystemCore::DoBusy(int _Context)
{
	NotifyAll(true, _Context);
}

// ---------------------------------------------------------------------------------
// Small operations
// ---------------------------------------------------------------------------------
void CSystemCore::DoModal()
{
	if (m_spApp)
		m_spApp->DoModal();
}

void CSystemCore::Parser_Quit()
{
	m_bQuitRequested = true;
}

bool CSystemCore::IsRendering()
{
	return m_bRendering;
}

void CSystemCore::Render(CDisplayContext*, int)
{
}

CApplication* CSystemCore::GetApp()
{
	return m_spApp;
}

void CSystemCore::DestroyApp()
{
	m_spApp = nullptr;
}

CRegistry* CSystemCore::GetRegistry()
{
	if (!m_spRegistry)
		ThrowError("GetRegistry", "Registry not created.");
	return m_spRegistry;
}

CStr CSystemCore::GetCaption()
{
	return CStr();
}

void CSystemCore::SetCaption(CStr)
{
}
