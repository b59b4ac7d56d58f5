// The registration manifest: every class the program registers, with its parent, its
// factory presence and its flag word. The program's container must hold exactly these
// classes, each found by name in any letter case, each parent chain reaching CObj,
// abstract classes creating null and every other class creating a marked object of
// its own class.
#include "MRTC_ObjectManager.h"
#include "Mrtc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

namespace
{
struct CManifestRow
{
	const char* m_pName;
	const char* m_pParent; // null only for CObj
	bool m_bCreatable;
	uint32 m_Flags;
};

// Rows are added as each library's classes land.
const CManifestRow g_lManifest[] = {
	// Runtime core
	{"CObj", nullptr, false, 1},
	{"CReferenceCount", "CObj", false, 0},
	{"CCExceptionLog", "CReferenceCount", true, 0},
	// Files
	{"CLogFile", "CReferenceCount", true, 0},
	// Registry
	{"CRegistry_Dynamic", "CReferenceCount", false, 0},
	// Window, dialog, list-box log and progress-bar wrappers
	{"CWin32_Window", "CReferenceCount", false, 0},
	{"CWin32_Dialog", "CWin32_Window", false, 0},
	{"CWin32_ListBoxLog", "CReferenceCount", false, 0},
	{"CWin32_ProgressBar", "CReferenceCount", false, 0},
	// Log window and its log
	{"CWin32_LogWindow", "CWin32_Dialog", false, 0},
	{"CLogFileWindow", "CReferenceCount", false, 0},
	// Script language core
	{"CScriptClient", "CReferenceCount", false, 0},
	{"CScript", "CReferenceCount", false, 0},
	{"CParser", "CReferenceCount", true, 0},
	// Script built-ins
	{"CBasicCommands", "CScriptClient", false, 0},
	{"CMathCommands", "CScriptClient", false, 0},
	// Console and system interface
	{"CConsoleClient", "CScriptClient", false, 0},
	{"CConsole", "CConsoleClient", true, 0},
	{"CSystem", "CConsoleClient", false, 0},
	{"CApplication", "CConsoleClient", false, 0},
	{"CDataFileBuilder", "CConsoleClient", false, 0},
	// Compile driver and file steps
	{"CZdk_Compiler", "CReferenceCount", true, 0},
	{"CZdk_Compile", "CReferenceCount", false, 0},
	{"CZdk_Compile_FileBrowser", "CZdk_Compile", false, 0},
	{"CZdk_Compile_SetDestPath", "CZdk_Compile", true, 0},
	{"CZdk_Compile_ChangeWorkingFolder", "CZdk_Compile", true, 0},
	{"CZdk_Compile_Delete", "CZdk_Compile_FileBrowser", true, 0},
	{"CZdk_Compile_DeleteRemoved", "CZdk_Compile_FileBrowser", true, 0},
	{"CZdk_Compile_Rename", "CZdk_Compile_FileBrowser", true, 0},
	{"CZdk_Compile_Copy", "CZdk_Compile_FileBrowser", true, 0},
	{"CZdk_Compile_Copy_IgnoreAttrib", "CZdk_Compile_FileBrowser", true, 0},
	{"CZdk_Compile_PS2DirTree", "CZdk_Compile", true, 0},
	// Compiler application
	{"CZdkApp", "CApplication", true, 0},
	{"CZdkDlg", "CWin32_Dialog", false, 0},
	{"CZdk_Compile_XDF", "CZdk_Compile_FileBrowser", true, 0},
	{"CZdk_Compile_XCR", "CZdk_Compile_FileBrowser", true, 0},
	// System object
	{"CSystemCore", "CSystem", false, 0},
	{"CSystemWin32", "CSystemCore", true, 0},
	// Input context and its event back end
	{"CInputContext", "CConsoleClient", false, 0},
	{"CInputContextCore", "CInputContext", false, 0},
	{"CInputContext_DInput", "CInputContextCore", true, 0},
	{"CDI_Device", "CReferenceCount", false, 0},
	{"CDI_Device_Keyboard", "CDI_Device", true, 0},
	{"CDI_Device_Mouse", "CDI_Device", true, 0},
	{"CDI_Device_Joystick", "CDI_Device", true, 0},
	// Network transport
	{"CNetworkDevice", "CReferenceCount", false, 0},
	{"CNetworkDevice_Socket_UDP", "CNetworkDevice", true, 0},
	{"CNetwork", "CReferenceCount", false, 0},
	{"CNetworkCore", "CNetwork", true, 0},
	// Images and palettes
	{"CImage", "CReferenceCount", false, 0},
	{"CImagePalette", "CReferenceCount", false, 0},
	// Texture context and the abstract texture container
	{"CTextureContext", "CReferenceCount", true, 0},
	{"CTextureContainer", "CReferenceCount", false, 0},
};

MRTC_CClassRegistry* Registry()
{
	return MRTC_GetObjectManager()->GetClassRegistry();
}

std::string ChangeCase(const char* _pName, bool _bUpper)
{
	std::string s(_pName);
	for (char& c : s)
		c = char(_bUpper ? toupper((unsigned char)c) : tolower((unsigned char)c));
	return s;
}
} // namespace

TEST(Manifest, ContainerHoldsExactlyTheManifest)
{
	std::set<std::string> Registered;
	MRTC_GetModuleClassContainer()->ForEach(
		[](MRTC_RuntimeClass* _pRec, void* _pSet) { ((std::set<std::string>*)_pSet)->insert(_pRec->m_ClassName); },
		&Registered);
	std::set<std::string> Expected;
	for (const CManifestRow& Row : g_lManifest)
		Expected.insert(Row.m_pName);
	for (const std::string& Name : Registered)
		EXPECT_TRUE(Expected.count(Name)) << Name << " is registered but not in the manifest";
	for (const std::string& Name : Expected)
		EXPECT_TRUE(Registered.count(Name)) << Name << " is in the manifest but not registered";
}

TEST(Manifest, EveryClassIsFoundInAnyCaseWithItsArguments)
{
	for (const CManifestRow& Row : g_lManifest)
	{
		MRTC_RuntimeClass* pRec = Registry()->GetRuntimeClass(Row.m_pName);
		ASSERT_NE(pRec, nullptr) << Row.m_pName;
		EXPECT_STREQ(pRec->m_ClassName, Row.m_pName);
		EXPECT_EQ(Registry()->GetRuntimeClass(ChangeCase(Row.m_pName, true).c_str()), pRec) << Row.m_pName;
		EXPECT_EQ(Registry()->GetRuntimeClass(ChangeCase(Row.m_pName, false).c_str()), pRec) << Row.m_pName;
		EXPECT_EQ(pRec->m_Flags, Row.m_Flags) << Row.m_pName;
		EXPECT_EQ(pRec->m_pfnCreateObject != nullptr, Row.m_bCreatable) << Row.m_pName;
		if (Row.m_pParent)
		{
			ASSERT_NE(pRec->m_pParent, nullptr) << Row.m_pName;
			EXPECT_STREQ(pRec->m_pParent->m_ClassName, Row.m_pParent) << Row.m_pName;
		}
		else
			EXPECT_EQ(pRec->m_pParent, nullptr) << Row.m_pName;
	}
}

TEST(Manifest, ParentChainsReachCObj)
{
	MRTC_RuntimeClass* pCObj = &CObj::m_RuntimeClass;
	for (const CManifestRow& Row : g_lManifest)
	{
		MRTC_RuntimeClass* pRec = Registry()->GetRuntimeClass(Row.m_pName);
		ASSERT_NE(pRec, nullptr);
		std::set<MRTC_RuntimeClass*> Seen;
		while (pRec && pRec != pCObj)
		{
			ASSERT_TRUE(Seen.insert(pRec).second) << Row.m_pName << ": parent chain loops";
			pRec = pRec->m_pParent;
		}
		EXPECT_EQ(pRec, pCObj) << Row.m_pName;
	}
}

TEST(Manifest, CreationMatchesTheFactory)
{
	for (const CManifestRow& Row : g_lManifest)
	{
		MRTC_RuntimeClass* pRec = Registry()->GetRuntimeClass(Row.m_pName);
		ASSERT_NE(pRec, nullptr);
		int Before = pRec->m_nDynamicInstances;
		CReferenceCount* pObj = MRTC_GetObjectManager()->CreateObject(Row.m_pName);
		if (!Row.m_bCreatable)
		{
			EXPECT_EQ(pObj, nullptr) << Row.m_pName;
			continue;
		}
		ASSERT_NE(pObj, nullptr) << Row.m_pName;
		TPtr<CReferenceCount> spObj = pObj;
		EXPECT_TRUE(pObj->MRTC_IsDynamic()) << Row.m_pName;
		EXPECT_EQ(pObj->MRTC_GetRuntimeClass(), pRec) << Row.m_pName;
		EXPECT_STREQ(pObj->MRTC_ClassName(), Row.m_pName);
		EXPECT_EQ(pRec->m_nDynamicInstances, Before + 1) << Row.m_pName;
		spObj = nullptr;
		EXPECT_EQ(pRec->m_nDynamicInstances, Before) << Row.m_pName;
	}
}
