// What the tests of the character's anim-graph layer share: a character with its
// client data, an RPG character of small templates (weapons, a bow, arrows, specials),
// and graphs compiled by the anim-graph compiler from source text, played by the
// character's own instance.
#ifndef CHARANIMGRAPHTESTSUPPORT_H
#define CHARANIMGRAPHTESTSUPPORT_H

#include "CharTestSupport.h"
#include "WorldDoubles.h"

#include "LogCapture.h"
#include "TestSupport.h"
#include "WDataRes_AnimGraph.h"
#include "Wrpg/WRPGChar.h"
#include "XRAnimGraphCompiler.h"

#include <gtest/gtest.h>

#include <string>

namespace NCharAnimGraphTest
{
// Weapons of the types 1 and 2, a bow, arrows; "Knight" has special 9 and divine power
// 13 learned.
inline const char* Templates()
{
	return "*Inventory { *RPGCLASS \"Inventory\" }\n"
		   "*use_generic { *RPGCLASS \"Item\" *ITEMID 0x7001 *FLAGS \"unselectable\" }\n"
		   "*sword { *RPGCLASS \"Weapon\" *ITEMID 1 *ITEMTYPE \"sword\" *DAMAGE 10 }\n"
		   "*axe { *RPGCLASS \"Weapon\" *ITEMID 2 *ITEMTYPE \"axe\" }\n"
		   "*arrows { *RPGCLASS \"Arrow\" *ITEMID 0x2001 *ITEMTYPE \"ammo\" *FLAGS \"addable\" *NUMITEMS 10 }\n"
		   "*bow { *RPGCLASS \"Weapon\" *ITEMID 0x3001 *ITEMTYPE \"bow\" }\n"
		   "*Peasant { *RPGCLASS \"Char\" }\n"
		   "*Knight { *RPGCLASS \"Char\" *SKILL_SPECIALATTACK1 1 *SKILL_DIVINEPOWER_HEALING 1 }\n";
}
inline const char* Skills()
{
	return "*SKILL_SPECIALATTACK1 { *LEVEL 1 { *STAMINA 20 } }\n"
		   "*SKILL_DIVINEPOWER_HEALING { *LEVEL 1 { *MANA 30 } }\n";
}

// The declarations of the test graphs: the state constants the layer reads (with the
// animation mode's heading turn, air support and first turn window), the
// special condition STATETIME (0), the operators, and the effects REG (20), HITDONE
// (21) and CONSUME (30).
inline std::string Declarations()
{
	return " *DECLARATIONS { *PROPERTIES { *STATETIME 0 *ONE 18 }"
		   " *OPERATORS { *\"=\" 0 *\">\" 1 *\"<\" 2 *\">=\" 3 }"
		   " *EFFECTS { *REG 20 *HITDONE 21 *CONSUME 30 }"
		   " *STATECONSTANTS { *FLAGS 10 *VIEW 12 *IGNS 18 *IGNE 19"
		   "  *A0ID 50 *A0S 51 *A0E 52 *A0R0 53 *A0R1 54 *A0R2 55 *A0SLOT 56 *A0MUL 57 *A0COL 58"
		   "  *A1ID 60 *A1S 61 *A1E 62 *A1R0 63 *A1R1 64 *A1R2 65 *A1SLOT 66 *A1MUL 67 *A1COL 68"
		   "  *PICKS 108 *PICKE 109"
		   "  *TURNRATE 2 *TURNMAX 3 *AIRSUP 8 *TW0S 20 *TW0E 21 *TW0OFS 22 *TW0MAX 23 *TW0MODE 24 } }";
}

class CharAnimGraphWorld : public NCharTest::CharWorld
{
public:
	NTestSupport::CTempFolder m_Folder;
	NTestSupport::CLogCapture m_Log;
	CWObject_Character* m_pChar = nullptr;
	CWO_Character_ClientData* m_pCD = nullptr;
	spCRPG_Object_Char m_spRPG;
	NWorldTest::CTestWorldClient m_Client;

	void SetUp() override
	{
		NCharTest::CharWorld::SetUp();
		SetTemplates(Templates());
		CRegistry* pServerReg = m_spReg->CreateDir("SERVER");
		pServerReg->DeleteKey("SKILLS");
		spCRegistry spSkills = NGameClassesTest::ParseRegistry(Skills());
		spSkills->RenameThisKey("SKILLS");
		pServerReg->AddReg(spSkills);
		m_pChar = NewChar();
		m_pCD = m_pChar ? CWObject_Character::GetClientData(m_pChar) : nullptr;
		ASSERT_NE(m_pCD, nullptr);
	}

	// An RPG character of the template, bound as the client data's RPG object.
	CRPG_Object_Char* UseRPG(const char* _pTemplate)
	{
		spCRPG_Object spObj = CRPG_Object::CreateObject(_pTemplate, Server());
		m_spRPG = dynamic_cast<CRPG_Object_Char*>(spObj.Get());
		m_pCD->m_pRPGObjectRef = CAutoVar_LocalRef(m_spRPG.Get());
		return m_spRPG;
	}

	// Compiles a graph of the states given (the first is the start state) and makes it
	// the character's, with an empty animation list.
	void Play(const std::string& _StartState, const std::string& _States, CWO_Character_ClientData* _pCD = nullptr)
	{
		CWO_Character_ClientData* pCD = _pCD ? _pCD : m_pCD;
		const std::string Text = "*ANIMGRAPH {" + Declarations() + " *STATES " + _StartState + " { " + _States + " } }";
		const std::string Path = m_Folder.m_Path + "/Graph.xrg";
		NTestSupport::WriteFile(Path, Text);
		spCRegistry spReg(new CRegistry_Dynamic);
		spReg->XRG_Parse(Text.c_str(), Text.c_str(), int(Text.size()), CStr());
		spCXRAG spGraph = new CXRAG;
		CXRAG_Compiler Compiler;
		CStr Output;
		const bool bCompiled = Compiler.Compile(spReg->GetChild(0), spGraph, Path.c_str(), Output);
		std::string Errors;
		for (const std::string& Line : m_Log.Lines("(AnimGraphCompiler) ERROR"))
			Errors += Line + "\n";
		ASSERT_TRUE(bCompiled) << Text << "\n" << Errors;
		TPtr<CWRes_AnimGraph> spGraphRc = new CWRes_AnimGraph;
		spGraphRc->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
		spGraphRc->m_spAnimGraph = spGraph;
		TPtr<CWRes_AGAnimList> spListRc = new CWRes_AGAnimList;
		spListRc->m_iClass = WRESOURCE_CLASS_AGANIMLIST;
		spListRc->m_spAnimList = new CXRAG_AnimList;
		const int iGraph = m_spMapData->m_lspResources.Len();
		m_spMapData->m_lspResources.Add(spCWResource(spGraphRc.Get()));
		m_spMapData->m_lspResources.Add(spCWResource(spListRc.Get()));
		pCD->m_AnimGraph.Clear();
		pCD->m_AnimGraph.SetResourceIndex_AnimGraph(iGraph);
		pCD->m_AnimGraph.SetResourceIndex_AnimList(iGraph + 1);
		pCD->AG_Setup(m_spServer);
	}
	// One state S with the constants given (text of a CONSTANTS block), entered at 10 s.
	// Its one action never fires ("ONE = 0"): a state is read through its conditions.
	// _pChar: another character than m_pChar.
	void PlayState(const std::string& _Constants, CWObject_Character* _pChar = nullptr)
	{
		CWObject_Character* pChar = _pChar ? _pChar : m_pChar;
		CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
		Play("S", "*S { *DISABLEWARNINGS MISSINGANIMATION *CONSTANTS { " + _Constants +
					  " } *ACTIONS { *ACTIONX { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *\"ONE = 0\" } } } }",
			pCD);
		pCD->m_AnimGraph.Refresh(CWAGI_Context(pChar, m_spServer, CFixedTime(10.0f), 0.05f));
	}

	CWAGI_Context Context(fp32 _Seconds, fp32 _Span = 0.05f, uint8 _bFlag = 1)
	{
		return CWAGI_Context(m_pChar, m_spServer, CFixedTime(_Seconds), _Span, _bFlag);
	}
	// The same on a client world (the map data of the server).
	CWAGI_Context ClientContext(fp32 _Seconds)
	{
		CWAGI_Context C(m_pChar, &m_Client, CFixedTime(_Seconds), 0.05f);
		C.m_pMapData = m_spMapData;
		return C;
	}
	void Refresh(fp32 _Seconds)
	{
		const CWAGI_Context C = Context(_Seconds);
		m_pCD->m_AnimGraph.Refresh(C);
	}
	// A parameter list over _l, which must outlive it.
	static CXRAG_ICallbackParams Params(const std::vector<fp32>& _l)
	{
		return CXRAG_ICallbackParams(_l.empty() ? nullptr : _l.data(), uint8(_l.size()));
	}
	// Effect _iEffect with the parameters given, on the server at _Seconds.
	void Effect(int _iEffect, const std::vector<fp32>& _l, fp32 _Seconds = 10.0f)
	{
		const CXRAG_ICallbackParams P = Params(_l);
		const CWAGI_Context C = Context(_Seconds);
		m_pCD->InvokeEffect(&C, uint8(_iEffect), &P);
	}
};
} // namespace NCharAnimGraphTest

#endif
