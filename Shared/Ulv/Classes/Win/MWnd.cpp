// CMWnd: fields, keys, creation and destruction, the tree and its z-order, layout, hit
// tests and the diagnostic dump; creation of top-level windows by ID.
#include "MWnd.h"

#include "MDA_KeyContainer.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "MSystem_Core.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Font.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// Implements the window tree: a parent holds counted references to its children, and a child
// points back with a plain pointer. Creation from a node collects the keys in a CMWnd_Param, links
// and places the window, then creates the children and calls OnCreate last. Child index 0 is the
// front, so hit tests walk the list upward and take the first match. A new position updates the
// window's own rectangles first and then its children, which depend on them. Changes to fonts or
// to the tree bump one global generation that outdates the cached font lookups.
MRTC_IMPLEMENT_DYNAMIC(CMWnd, CReferenceCount);

// Callers widen to 64 bits before adding, so the sum itself cannot overflow and is limited here:
// 2147483000 + 1000 gives 2147483647 instead of wrapping to a negative coordinate.
int32 MWnd_Sat(int64 _Value)
{
	if (_Value > int64(INT32_MAX))
		return INT32_MAX;
	if (_Value < int64(INT32_MIN))
		return INT32_MIN;
	return int32(_Value);
}

// Casting NaN or an out-of-range fp64 to int32 is undefined in C++, so those inputs are answered
// before the cast. Values in range are cut toward zero: -2.7 gives -2.
int32 MWnd_TruncSat(fp64 _Value)
{
	if (std::isnan(_Value))
		return 0;
	if (_Value >= 2147483647.0)
		return INT32_MAX;
	if (_Value <= -2147483648.0)
		return INT32_MIN;
	return int32(_Value);
}

// Takes the text up to the next comma off the front of _Rest, so repeated calls read a list in
// order: "10,20" gives 10, then 20. Values beyond MWND_MAXCOORD in either direction are limited to
// it.
int32 MWnd_NextKeyCoord(CStr& _Rest)
{
	return std::clamp(_Rest.GetStrSep(",").Val_int(), -int32(MWND_MAXCOORD), int32(MWND_MAXCOORD));
}

namespace
{
// Bumped whenever the fonts a window can reach may have changed: a font added, a
// window attached, detached or destroyed. Starts at 1, so no window's cache is valid
// before its first lookup.
std::atomic<uint32> g_FontGeneration{1};

// Relaxed order will do because the number is compared for equality and publishes no other data.
void FontsChanged()
{
	g_FontGeneration.fetch_add(1, std::memory_order_relaxed);
}

// A word and its bit share an index in the paired tables, here and for the status words below.
// AddWords takes both as arrays of the same length, so a missing entry does not compile, but
// entries in a different order would go unnoticed.
const char* const g_lStyleWords[] = {"MOVABLE", "RESIZABLE", "TABSTOP", "ONTOP", "BEHIND", "CLIENTEDGE",
	"NOKEYPROCESS", "HIDDENFOCUS", "NOCLIPPING", "CONTAINER"};
const int32 g_lStyleBits[] = {WSTYLE_MOVABLE, WSTYLE_RESIZABLE, WSTYLE_TABSTOP, WSTYLE_ONTOP, WSTYLE_BEHIND,
	WSTYLE_CLIENTEDGE, WSTYLE_NOKEYPROCESS, WSTYLE_HIDDENFOCUS, WSTYLE_NOCLIPPING, WSTYLE_CONTAINER};
const char* const g_lStatusWords[] = {"MAXIMIZED", "MINIMIZED", "DISABLED", "INACTIVE", "PREASURE", "MSGTOPARENT",
	"ALIGNY0_TOP", "ALIGNY0_BOTTOM", "ALIGNX0_LEFT", "ALIGNX0_RIGHT", "ALIGNY1_TOP", "ALIGNY1_BOTTOM", "ALIGNX1_LEFT",
	"ALIGNX1_RIGHT"};
const int32 g_lStatusBits[] = {WSTATUS_MAXIMIZED, WSTATUS_MINIMIZED, WSTATUS_DISABLED, WSTATUS_INACTIVE,
	WSTATUS_PREASURE, WSTATUS_MSGTOPARENT, WSTATUS_ALIGNY0_TOP, WSTATUS_ALIGNY0_BOTTOM, WSTATUS_ALIGNX0_LEFT,
	WSTATUS_ALIGNX0_RIGHT, WSTATUS_ALIGNY1_TOP, WSTATUS_ALIGNY1_BOTTOM, WSTATUS_ALIGNX1_LEFT, WSTATUS_ALIGNX1_RIGHT};
// Passed on without a length; the null entry marks the end of the list.
const char* g_lBehaviorWords[] = {"XBOX", "DOLPHIN", "PS2", "CONSOLE", "PC", nullptr};

int32 NextCoord(CStr& _Rest)
{
	return MWnd_NextKeyCoord(_Rest);
}

// ORs the bits of the comma-separated words into _Bits; unknown words are logged.
template <int N>
void AddWords(int32& _Bits, CStr _Value, const char* const (&_lWords)[N], const int32 (&_lBits)[N], const char* _pUnknown)
{
	// Each pass takes one word off the front, so "MOVABLE, ONTOP" sets two bits, the space being
	// trimmed before the match. Bits are only added: no word can clear one that was set before,
	// such as by InitParam.
	while (_Value.Len() > 0)
	{
		CStr Word = _Value.GetStrSep(",");
		Word.Trim();
		int i = 0;
		while (i < N && Word != _lWords[i])
			i++;
		if (i < N)
			_Bits |= _lBits[i];
		else
			LogToSystemLog(CStr(_pUnknown) + Word);
	}
}

// The keys of a node in order: a registry's children, a key container's keys.
template <class F>
void ForEachKey(const CRegistry* _pNode, F _f)
{
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
	{
		const CRegistry* pKey = _pNode->GetChild(i);
		_f(pKey->GetThisName(), pKey->GetThisValue());
	}
}

template <class F>
void ForEachKey(CKeyContainerNode* _pNode, F _f)
{
	// Held for the whole loop, so the key container stays alive while its names and values are
	// handed to _f.
	TPtr<CKeyContainer> spKeys = _pNode->GetKeys();
	for (int i = 0; i < spKeys->GetnKeys(); i++)
		_f(spKeys->GetKeyName(i), spKeys->GetKeyValue(i));
}

// The value of a named key of a key-container node; false when it has none.
bool FindKey(CKeyContainerNode* _pNode, const char* _pName, CStr& _Value)
{
	TPtr<CKeyContainer> spKeys = _pNode->GetKeys();
	const int i = spKeys->GetKeyIndex(CStr(_pName));
	// An index outside the keys counts as absent, and _Value then keeps what the caller put there.
	if (i < 0 || i >= spKeys->GetnKeys())
		return false;
	_Value = spKeys->GetKeyValue(i);
	return true;
}

// A new window of the class "CMWnd_" + _Class, or null.
TPtr<CMWnd> CreateWindowOfClass(const CStr& _ClassName)
{
	// The object is held before the cast: one that is not a CMWnd gives a null result and is
	// released on return.
	TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject(_ClassName.Str()));
	return TPtr<CMWnd>(dynamic_cast<CMWnd*>(spObj.Get()));
}
} // namespace

// -------------------------------------------------------------------------------------
// Construction and destruction
// -------------------------------------------------------------------------------------
CMWnd::CMWnd()
	: m_pWndParent(nullptr), m_pWndRoot(this), m_pInputLockHolder(nullptr), m_CreateTime(0.0), m_FocusTime(0.0),
	  m_TimedScriptInterval(0.0), m_bFullscreen(true), m_bOverlay(false), m_Style(0), m_Status(0),
	  m_bLoopEnded(false), m_LoopResult(0), m_bReady(true), m_pSuperFocus(nullptr), m_bShowPadButtonText(true),
	  m_Behavior(WBEHAVIOR_PC), m_FadeFactor(-1.0f), m_pfnRefresh(nullptr), m_ColorAlpha(255),
	  m_Col_Highlight(0xFFFFFF), m_Col_Background(0xC0C0C0), m_Col_Shadow(0x808080), m_Col_DarkShadow(0x404040),
	  m_Col_Custom0{0xA0A0B0, 0xA0E0F0}, m_Col_Custom1{0, 0}, m_SpareWord(0), m_SpareColor(0xDCDCDC),
	  m_pAccelleratorTarget(nullptr), m_bHideCursor(0)
{
}

// Destroy() clears WSTATUS_CREATED, so this block runs for windows that are released without it,
// and a destroy script does not run twice.
CMWnd::~CMWnd()
{
	if (m_Status & WSTATUS_CREATED)
	{
		// A destructor cannot pass an exception on: a destroy script that fails is
		// logged and the window is still taken out of its tree.
		try
		{
			// During destruction the derived parts are already gone, so this reaches CMWnd's own
			// version and not one of a derived class.
			OnDestroy();
		}
		catch (CCException& _Ex)
		{
			LogToSystemLog(CStr("(CMWnd::~CMWnd) Destroy script failed: ") + _Ex.GetMessage());
		}
		DoDestroy();
	}
	FontsChanged();
	m_spView = nullptr;
}

void CMWnd::Destroy()
{
	// The parent's reference may be the last one: keep the window alive to the end.
	TPtr<CMWnd> spKeep;
	// With a count of zero no counted pointer owns the window; taking a reference then would
	// delete it as soon as spKeep goes out of scope.
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	// Comes before DoDestroy, so the handler still finds the window with its parent and children
	// in place.
	OnDestroy();
	DoDestroy();
}

void CMWnd::DoDestroy()
{
	m_Status &= ~WSTATUS_CREATED;
	FontsChanged();
	// A child may outlive this window through a reference held elsewhere. It is therefore cut
	// loose before the list is cleared: it becomes its own root, its screen rectangle equals
	// m_Pos, and no pointer to this window is left as its parent.
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		CMWnd* pChild = m_lspChildren[i];
		pChild->m_pWndParent = nullptr;
		pChild->SetRoot(pChild);
		pChild->m_ScreenRect = pChild->m_Pos;
		pChild->OnDetached();
	}
	// These are plain pointers that may point into the children, so they are reset before the list
	// drops its references.
	m_pInputLockHolder = nullptr;
	m_pAccelleratorTarget = nullptr;
	m_pSuperFocus = nullptr;
	m_lspChildren.Clear();
	if (m_pWndParent)
	{
		CMWnd* pParent = m_pWndParent;
		pParent->RemoveChild(this);
		m_pWndParent = nullptr;
	}
}

// -------------------------------------------------------------------------------------
// Keys
// -------------------------------------------------------------------------------------
void CMWnd::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	// Keys are applied one by one: some change the window at once, others go into _pParam and take
	// effect in DoCreate. A key that matches no branch is ignored without a message.
	if (_Key == "SCRIPT_CREATE")
		m_Script_Create = _Value;
	else if (_Key == "FULLSCREEN")
	{
		// The key can only switch the flag off; with other values it stays as it was.
		if (_Value.CompareNoCase("false") == 0 || _Value == "0")
			m_bFullscreen = false;
	}
	else if (_Key == "SCRIPT_TIMED")
	{
		// Only the first comma separates: "500,a,b" gives an interval of 500 and the script "a,b".
		CStr Rest = _Value;
		m_TimedScriptInterval = fp64(Rest.GetStrSep(",").Val_int());
		m_Script_Timed = Rest;
	}
	else if (_Key == "SCRIPT_DESTROY")
		m_Script_Destroy = _Value;
	else if (_Key == "ACCELLERATOR")
	{
		CStr Rest = _Value;
		// The fields are the key combination, the target and the script. The script takes all that
		// remains, so it may contain commas.
		CStr Keys = Rest.GetStrSep(",").RTrim();
		CStr Target = Rest.GetStrSep(",").RTrim();
		CStr Script = Rest.RTrim();
		const int32 ScanKey = CScanKey::GetScanKey32Comb(Keys);
		if (ScanKey == 0)
		{
			ConsoleWriteL(CStr("(CMWnd::EvaluateKey) Invalid scancode definition %s", Keys.Str()));
			return;
		}
		TPtr<CMWnd_Accellerator> spAcc = new CMWnd_Accellerator;
		spAcc->m_ScanKey = ScanKey;
		spAcc->m_Target = Target;
		spAcc->m_Script = Script;
		m_lspAccellerators.Add(spAcc);
	}
	else if (_Key == "CLASSNAME" || _Key == "WINDOW")
	{
	}
	else if (_Key == "ID")
		m_ID = _Value;
	else if (_Key == "POS")
	{
		CStr Rest = _Value;
		const int32 x = NextCoord(Rest), y = NextCoord(Rest);
		// The size is read before the corner moves, so POS keeps the size and SIZE keeps the
		// corner, and the two may come in either order. SIZE 100,50 followed by POS 10,20 gives
		// the rectangle 10,20 to 110,70.
		const int32 w = _pParam->m_Pos.GetWidth(), h = _pParam->m_Pos.GetHeight();
		_pParam->m_Pos.x0 = x;
		_pParam->m_Pos.y0 = y;
		_pParam->m_Pos.x1 = MWnd_Sat(int64(x) + w);
		_pParam->m_Pos.y1 = MWnd_Sat(int64(y) + h);
	}
	else if (_Key == "SIZE")
	{
		CStr Rest = _Value;
		const int32 w = NextCoord(Rest), h = NextCoord(Rest);
		_pParam->m_Pos.x1 = MWnd_Sat(int64(_pParam->m_Pos.x0) + w);
		_pParam->m_Pos.y1 = MWnd_Sat(int64(_pParam->m_Pos.y0) + h);
	}
	else if (_Key == "RGN" || _Key == "LOCALRGN")
	{
		CStr Rest = _Value;
		const int32 x = NextCoord(Rest), y = NextCoord(Rest), w = NextCoord(Rest), h = NextCoord(Rest);
		// Both keys hold x, y, width and height, not two corners: 10,20,100,50 ends at 110,70. RGN
		// sets the window's own rectangle, LOCALRGN the area into which SetPosition places its
		// children.
		CRct& r = (_Key == "RGN") ? _pParam->m_Pos : m_ClientRgn;
		r.x0 = x;
		r.y0 = y;
		r.x1 = x + w;
		r.y1 = y + h;
	}
	else if (_Key == "COLOR_BG")
		m_Col_Background = uint32(_Value.Val_int());
	else if (_Key == "COLOR_HL")
		m_Col_Highlight = uint32(_Value.Val_int());
	else if (_Key == "COLOR_SHDW")
		m_Col_Shadow = uint32(_Value.Val_int());
	else if (_Key == "COLOR_DSHDW")
		m_Col_DarkShadow = uint32(_Value.Val_int());
	else if (_Key == "COLOR_ALPHA")
		m_ColorAlpha = _Value.Val_int();
	else if (_Key == "COLOR_CUSTOM0" || _Key == "COLOR_CUSTOM1")
	{
		uint32* pPair = (_Key == "COLOR_CUSTOM0") ? m_Col_Custom0 : m_Col_Custom1;
		CStr Rest = _Value;
		pPair[0] = uint32(Rest.GetStrSep(",").Val_int());
		pPair[1] = uint32(Rest.Val_int());
	}
	else if (_Key == "STYLE")
		AddWords(_pParam->m_Style, _Value, g_lStyleWords, g_lStyleBits, "(CMWnd::EvaluateKey) Unknown style: ");
	else if (_Key == "STATUS")
		AddWords(_pParam->m_Status, _Value, g_lStatusWords, g_lStatusBits, "(CMWnd::EvaluateKey) Unknown status: ");
	else if (_Key == "ALIGN")
	{
		CStr Rest = _Value;
		// Offsets from the parent's edges; the ALIGN status bits decide in SetPosition which of
		// them are used and from which edge they count.
		CRct& a = _pParam->m_Align;
		a.x0 = NextCoord(Rest);
		a.y0 = NextCoord(Rest);
		a.x1 = NextCoord(Rest);
		a.y1 = NextCoord(Rest);
	}
	else if (_Key == "VIEW")
	{
		TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject((CStr("CMWnd_") + _Value).Str()));
		TPtr<CMWnd_View> spView(dynamic_cast<CMWnd_View*>(spObj.Get()));
		if (!spView)
			LogToSystemLog(CStr("(CMWnd::EvaluateKey) Failed to create view: ") + _Value);
		// Also reached after a failed creation: the null then replaces any view set earlier.
		SetView(spView);
	}
	else if (_Key == "FOCUS")
		m_FocusChildID = _Value;
	else if (_Key.Len() == 15 && _Key.Left(9) == "PADBUTTON" && _Key.Right(5) == "_TEXT" && _Key.GetChar(9) >= '1' &&
			 _Key.GetChar(9) <= '4')
		m_PadButtonText[_Key.GetChar(9) - '1'] = _Value;
	else if (_Key == "BEHAVIOR")
		m_Behavior = _Value.TranslateInt(g_lBehaviorWords);
}

// -------------------------------------------------------------------------------------
// Creation
// -------------------------------------------------------------------------------------
void CMWnd::Create(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID)
{
	if (m_Status & WSTATUS_CREATED)
		ThrowError("Create", "Window already created.");
	// Works on a copy, so what InitParam and PostEvaluate change does not reach the caller's
	// parameters.
	CMWnd_Param Param = _Param;
	InitParam(&Param);
	PostEvaluate(&Param);
	DoCreate(_pParent, Param, _ID);
	OnCreate();
}

template <class TNode>
void CMWnd::CreateFromNode(TNode* _pNode, CMWnd* _pParent)
{
	if (m_Status & WSTATUS_CREATED)
		ThrowError("Create", "Window already created.");
	CMWnd_Param Param;
	// Runs before the keys so that they can override its values; PostEvaluate then sees the
	// combined result.
	InitParam(&Param);
	ForEachKey(_pNode, [&](const CStr& _Name, const CStr& _Value) { EvaluateKey(&Param, _Name, _Value); });
	PostEvaluate(&Param);
	// m_ID holds the ID given by the code that made the window, unless an ID key replaced it
	// during evaluation.
	DoCreate(_pParent, Param, m_ID);
	// The children come after DoCreate because their layout reads this window's size and origin,
	// and before OnCreate so that it finds them in place.
	CreateChildren(_pNode);
	OnCreate();
}

void CMWnd::Create(const CRegistry* _pNode, CMWnd* _pParent)
{
	CreateFromNode(_pNode, _pParent);
}

void CMWnd::Create(CKeyContainerNode* _pNode, CMWnd* _pParent)
{
	CreateFromNode(_pNode, _pParent);
}

void CMWnd::DoCreate(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID)
{
	// Stored before AddChild, which picks the place in the z-order from the style.
	m_Style = _Param.m_Style;
	m_Status = _Param.m_Status | WSTATUS_CREATED;
	m_AlignOfs = _Param.m_Align;
	m_pWndParent = _pParent;
	FontsChanged();
	m_ID = _ID;
	// AddChild sets the root and lays the window out with the rectangle it had so far; the
	// requested one follows below, when the parent is known and alignment can be worked out
	// against it.
	if (_pParent)
		_pParent->AddChild(this);
	SetPosition(_Param.m_Pos);
}

int CMWnd::GetDepth()
{
	int Depth = 0;
	// Counts the ancestors, 0 for a top-level window. The count stops at MWND_MAXDEPTH + 1, so the
	// walk is bounded however long the chain of parents is.
	for (CMWnd* p = m_pWndParent; p && Depth <= MWND_MAXDEPTH; p = p->m_pWndParent)
		Depth++;
	return Depth;
}

void CMWnd::CreateChildren(const CRegistry* _pReg)
{
	for (int i = 0; i < _pReg->GetNumChildren(); i++)
	{
		const CRegistry* pNode = _pReg->GetChild(i);
		// A WINDOW node without keys is passed over quietly, while one that has keys but no
		// CLASSNAME throws.
		if (pNode->GetThisName() != "WINDOW" || pNode->GetNumChildren() == 0)
			continue;
		const CRegistry* pClass = pNode->Find("CLASSNAME");
		if (!pClass)
			ThrowError("CreateChildren", "No class name.");
		const CRegistry* pPlatform = pNode->Find("PLATFORM");
		if (pPlatform && !MWnd_PlatformAccepted(pPlatform->GetThisValue()))
			continue;
		// Tested before the child is made. Creating a child leads back here for its own children,
		// so this also bounds the recursion: a window at depth MWND_MAXDEPTH - 1 can have none.
		if (GetDepth() + 1 >= MWND_MAXDEPTH)
			ThrowError("CreateChildren", CStr("Window tree deeper than %d levels.", int(MWND_MAXDEPTH)).Str());
		const CStr ClassName = CStr("CMWnd_") + pClass->GetThisValue();
		TPtr<CMWnd> spWnd = CreateWindowOfClass(ClassName);
		if (!spWnd)
			ThrowError("CreateChildren", (CStr("Invalid classname: ") + ClassName).Str());
		// Set ahead of Create so that an ID key in the node can still replace it.
		spWnd->m_ID = pNode->GetThisValue();
		spWnd->Create(pNode, this);
	}
}

void CMWnd::CreateChildren(CKeyContainerNode* _pNode)
{
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
	{
		TPtr<CKeyContainerNode> spNode = _pNode->GetChild(i);
		CStr Class;
		// Every child node is taken for a window here, so a missing class name is an error,
		// whereas the registry version first skips nodes not named WINDOW.
		if (!FindKey(spNode, "CLASSNAME", Class))
			ThrowError("Create", "No classname.");
		CStr Platform;
		if (FindKey(spNode, "PLATFORM", Platform) && !MWnd_PlatformAccepted(Platform))
			continue;
		if (GetDepth() + 1 >= MWND_MAXDEPTH)
			ThrowError("CreateChildren", CStr("Window tree deeper than %d levels.", int(MWND_MAXDEPTH)).Str());
		const CStr ClassName = CStr("CMWnd_") + Class;
		TPtr<CMWnd> spWnd = CreateWindowOfClass(ClassName);
		if (!spWnd)
			ThrowError("CreateChildren", (CStr("Invalid classname: ") + ClassName).Str());
		CStr ID;
		// The result is not needed: without a WINDOW key the ID stays empty.
		FindKey(spNode, "WINDOW", ID);
		spWnd->m_ID = ID;
		spWnd->Create(spNode.Get(), this);
	}
}

void CMWnd::PostCreate(CKeyContainerNode*)
{
}

void CMWnd::PostCreate(const CRegistry*)
{
}

// Text before the first comma is the display mode and the rest is the platform list; without a
// comma the whole value is the list. "WIDESCREEN,PC" is refused on a display that is not
// widescreen, "PC" is accepted on both kinds, and "XBOX" is refused.
bool MWnd_PlatformAccepted(const CStr& _Platform)
{
	CStr Mode, List = _Platform;
	if (List.Find(",") >= 0)
		Mode = List.GetStrSep(",");
	if (Mode.Len() > 0 && Mode != "ALL")
	{
		TPtr<CSystem> spSystem = MRTC_GetRegisteredObject<CSystem>("SYSTEM");
		// Without a system or a display the mode cannot be tested, and the platform list alone
		// decides.
		CDisplayContext* pDisplay = spSystem ? dynamic_cast<CDisplayContext*>(spSystem->m_spDisplay.Get()) : nullptr;
		if (pDisplay)
		{
			if (Mode == "NORMAL" && pDisplay->IsWidescreen())
				return false;
			if (Mode == "WIDESCREEN" && !pDisplay->IsWidescreen())
				return false;
		}
	}
	// An empty list accepts, and so does "PC" found anywhere in the text.
	return List.Len() == 0 || List.Find("PC") >= 0;
}

TPtr<CMWnd> MWnd_CreateWindow(const CRegistry* _pGui, CStr _ID, CMWnd* _pParent)
{
	// A missing node, class name or class and a refused platform give null here, but the same
	// trouble with a child's class throws from CreateChildren, so callers have to expect both.
	if (!_pGui)
		return nullptr;
	const CRegistry* pNode = _pGui->FindChild("WINDOW", _ID.Str(), false);
	if (!pNode)
		return nullptr;
	const CRegistry* pClass = pNode->Find("CLASSNAME");
	if (!pClass)
		return nullptr;
	const CRegistry* pPlatform = pNode->Find("PLATFORM");
	if (pPlatform && !MWnd_PlatformAccepted(pPlatform->GetThisValue()))
		return nullptr;
	TPtr<CMWnd> spWnd = CreateWindowOfClass(CStr("CMWnd_") + pClass->GetThisValue());
	if (!spWnd)
		return nullptr;
	spWnd->m_ID = _ID;
	spWnd->Create(pNode, _pParent);
	// Gets the whole GUI registry, not the window's own node as Create does.
	spWnd->PostCreate(_pGui);
	// m_bReady is down while the default focus is set. A window created under a parent leaves the
	// focus alone.
	spWnd->m_bReady = false;
	if (!_pParent)
		spWnd->SetDefaultFocus();
	spWnd->m_bReady = true;
	return spWnd;
}

TPtr<CMWnd> MWnd_CreateWindowFromKeys(CKeyContainerNode* _pRoot, CStr _ID, CMWnd* _pParent)
{
	if (!_pRoot)
		return nullptr;
	for (int i = 0; i < _pRoot->GetNumChildren(); i++)
	{
		TPtr<CKeyContainerNode> spNode = _pRoot->GetChild(i);
		CStr Name;
		// The first node with a matching NAME decides: if its class or platform is refused below,
		// the search ends with null and later nodes of the same name are not tried.
		if (!FindKey(spNode, "NAME", Name) || Name != _ID)
			continue;
		CStr Class;
		if (!FindKey(spNode, "CLASSNAME", Class))
			return nullptr;
		CStr Platform;
		if (FindKey(spNode, "PLATFORM", Platform) && !MWnd_PlatformAccepted(Platform))
			return nullptr;
		TPtr<CMWnd> spWnd = CreateWindowOfClass(CStr("CMWnd_") + Class);
		if (!spWnd)
			return nullptr;
		spWnd->Create(spNode.Get(), _pParent);
		spWnd->PostCreate(_pRoot);
		return spWnd;
	}
	return nullptr;
}

// -------------------------------------------------------------------------------------
// Fonts, cursor and simple queries
// -------------------------------------------------------------------------------------
void CMWnd::AddFont(TPtr<CRC_Font> _spFont, CStr _Name)
{
	if (!_spFont)
		return;
	// Fonts and names are parallel lists matched by index, so both are extended together.
	m_lspFonts.Add(_spFont);
	m_lFontNames.Add(_Name);
	FontsChanged();
}

CRC_Font* CMWnd::GetFont(CStr _Name)
{
	// A paint asks for the same name every frame: the cached answer holds while the
	// name is the same string data (held here, so it cannot change or be reused) and
	// no font, parent or child has changed anywhere since it was resolved.
	const uint32 Gen = g_FontGeneration.load(std::memory_order_relaxed);
	// Compares the string data itself, not the characters: an equal name held in different data
	// misses the cache and is searched for again.
	if (m_FontCacheGen == Gen && _Name.GetStrData() == m_FontCacheName.GetStrData())
		return m_pFontCache;
	CRC_Font* pFont = nullptr;
	// Searches from this window up through its parents, so a font on a nearer window hides one of
	// the same name further up.
	for (CMWnd* p = this; p && !pFont; p = p->m_pWndParent)
		for (int i = 0; i < p->m_lFontNames.Len(); i++)
			if (p->m_lFontNames[i] == _Name)
			{
				pFont = p->m_lspFonts[i];
				break;
			}
	// A search that found nothing is kept too, so an unknown name costs one walk per generation.
	m_FontCacheName = _Name;
	m_pFontCache = pFont;
	m_FontCacheGen = Gen;
	return pFont;
}

CPnt CMWnd::GetCursorPos(const CMWnd_Message* _pMsg)
{
	// The message holds screen coordinates; reading them as signed keeps a cursor left of or above
	// the origin negative. With the window at x 100, a cursor at 150 gives 50.
	return CPnt(MWnd_Sat(int64(int32(_pMsg->m_Param1)) - m_ScreenRect.x0),
		MWnd_Sat(int64(int32(_pMsg->m_Param2)) - m_ScreenRect.y0));
}

bool CMWnd::CursorInRect(const CMWnd_Message* _pMsg, int _x0, int _y0, int _x1, int _y1)
{
	const CPnt p = GetCursorPos(_pMsg);
	// The right and bottom edges are outside: 0 to 10 accepts 0 through 9, so windows side by side
	// do not both claim the shared edge.
	return p.x >= _x0 && p.x < _x1 && p.y >= _y0 && p.y < _y1;
}

bool CMWnd::CursorInWindow(const CMWnd_Message* _pMsg)
{
	return CursorInRect(_pMsg, 0, 0, std::max(0, GetWidth()), std::max(0, GetHeight()));
}

bool CMWnd::PointInWindow(int _x, int _y)
{
	return _x >= 0 && _x < std::max(0, GetWidth()) && _y >= 0 && _y < std::max(0, GetHeight());
}

CPnt CMWnd::GetParentOrigin()
{
	// A window without a parent has its position in screen coordinates already, hence the zero
	// origin.
	return m_pWndParent ? m_pWndParent->m_ScreenRect.GetP0() : CPnt(0, 0);
}

CStr CMWnd::GetPadButtonText(int _n)
{
	if (!m_bShowPadButtonText || _n < 1 || _n > 4)
		return CStr();
	return m_PadButtonText[_n - 1];
}

void CMWnd::SetStatus(int _Bits, bool _bOn)
{
	if (_bOn)
		m_Status |= _Bits;
	else
		m_Status &= ~_Bits;
}

void CMWnd::SetView(TPtr<CMWnd_View> _spView)
{
	m_spView = _spView;
}

void CMWnd::SetRefreshCallback(void (*_pfnRefresh)(CMWnd*))
{
	m_pfnRefresh = _pfnRefresh;
}

void CMWnd::Refresh()
{
	if (m_pfnRefresh)
		m_pfnRefresh(this);
	OnRefresh();
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		// Held while it refreshes, since the refresh may take the child out of the list; the
		// length is read again on each pass for the same reason.
		TPtr<CMWnd> spChild = m_lspChildren[i];
		spChild->Refresh();
	}
}

void CMWnd::ProcessCursor()
{
	ThrowError("ProcessCursor", "This function is obsolete.");
}

void CMWnd::DoModal()
{
	// Takes effect when this window is a direct child of the root, as BringToFront looks no
	// deeper.
	if (m_pWndRoot && m_pWndRoot != this)
		m_pWndRoot->BringToFront(this);
	m_bLoopEnded = false;
	m_LoopResult = 0;
	ProcessInput();
	Wait();
}

void CMWnd::Wait()
{
	ThrowError("Wait", "Temporarily disabled.");
}

// -------------------------------------------------------------------------------------
// The tree and its z-order
// -------------------------------------------------------------------------------------
void CMWnd::SetRoot(CMWnd* _pRoot)
{
	m_pWndRoot = _pRoot;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->SetRoot(_pRoot);
}

int CMWnd::FindChildIndex(CMWnd* _pWnd)
{
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (m_lspChildren[i] == _pWnd)
			return i;
	return -1;
}

void CMWnd::AddChild(CMWnd* _pWnd)
{
	if (FindChildIndex(_pWnd) >= 0)
		ThrowError("AddChild", "Window is already a child of this window.");
	// ONTOP windows go to the front, BEHIND windows to the end, and ordinary ones just before the
	// first BEHIND. In a list of one ONTOP, one ordinary and one BEHIND child, a new ordinary
	// window gets index 2.
	int iPos = m_lspChildren.Len();
	if (_pWnd->m_Style & WSTYLE_ONTOP)
		iPos = 0;
	else if (!(_pWnd->m_Style & WSTYLE_BEHIND))
		for (int i = 0; i < m_lspChildren.Len(); i++)
			if (m_lspChildren[i]->m_Style & WSTYLE_BEHIND)
			{
				iPos = i;
				break;
			}
	m_lspChildren.Insert(iPos, TPtr<CMWnd>(_pWnd));
	_pWnd->m_pWndParent = this;
	FontsChanged();
	// The root is passed to the whole subtree, then the unchanged position is set again, because
	// alignment, maximizing and the screen rectangle depend on the new parent.
	_pWnd->SetRoot(m_pWndRoot);
	_pWnd->SetPosition(_pWnd->GetPosition());
}

void CMWnd::RemoveChild(CMWnd* _pWnd)
{
	const int iChild = FindChildIndex(_pWnd);
	if (iChild < 0)
		return;
	// Nothing of the tree may keep pointing into the removed subtree: the lock holder,
	// accelerator target and super-focus window of this window and of the root.
	for (CMWnd* pOwner : {this, m_pWndRoot})
	{
		if (!pOwner)
			continue;
		// Contains matches the removed window itself as well as its descendants. When this window
		// is the root, the second pass finds the pointers already cleared.
		if (pOwner->m_pInputLockHolder && _pWnd->Contains(pOwner->m_pInputLockHolder))
			pOwner->m_pInputLockHolder = nullptr;
		if (pOwner->m_pAccelleratorTarget && _pWnd->Contains(pOwner->m_pAccelleratorTarget))
			pOwner->m_pAccelleratorTarget = nullptr;
		if (pOwner->m_pSuperFocus && _pWnd->Contains(pOwner->m_pSuperFocus))
			pOwner->m_pSuperFocus = nullptr;
	}
	// The removed window becomes a tree of its own; the entry is dropped last, as it
	// may hold the window's last reference.
	TPtr<CMWnd> spRemoved = m_lspChildren[iChild];
	m_lspChildren.Del(iChild);
	_pWnd->m_pWndParent = nullptr;
	FontsChanged();
	_pWnd->SetRoot(_pWnd);
}

void CMWnd::RemoveAllChildren()
{
	while (m_lspChildren.Len() > 0)
	{
		const int n = m_lspChildren.Len();
		RemoveChild(m_lspChildren[0]);
		if (m_lspChildren.Len() == n)
			m_lspChildren.Del(0); // an override that kept the child still lets the loop end
	}
}

CMWnd* CMWnd::GetParent()
{
	return m_pWndParent;
}

CMWnd* CMWnd::FindChild(CStr _ID)
{
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (m_lspChildren[i]->m_ID == _ID)
			return m_lspChildren[i];
	return nullptr;
}

CMWnd* CMWnd::Contains(CMWnd* _pWnd)
{
	// The result is _pWnd itself and not the child that led to it, so it serves as a yes or no. A
	// null _pWnd gives null.
	if (_pWnd == this)
		return this;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (m_lspChildren[i]->Contains(_pWnd))
			return _pWnd;
	return nullptr;
}

CMWnd* CMWnd::FindItem(CStr _ID)
{
	// Tests the window, then each child's subtree from the front, so with repeated IDs the first
	// in that order is returned. FindChild looks at direct children alone.
	if (m_ID == _ID)
		return this;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (CMWnd* p = m_lspChildren[i]->FindItem(_ID))
			return p;
	return nullptr;
}

int CMWnd::GetNumChildren()
{
	return m_lspChildren.Len();
}

CMWnd* CMWnd::GetChild(int _i)
{
	return (_i >= 0 && _i < m_lspChildren.Len()) ? m_lspChildren[_i].Get() : nullptr;
}

void CMWnd::BringToFront(CMWnd* _pChild)
{
	const int iChild = FindChildIndex(_pChild);
	if (iChild < 0)
		return;
	// Keeps the child alive between its removal from the list and its insertion at the new place.
	TPtr<CMWnd> spChild = m_lspChildren[iChild];
	int iPos = 0;
	if (_pChild->m_Style & WSTYLE_ONTOP)
		iPos = 0;
	else if (!(_pChild->m_Style & WSTYLE_BEHIND))
	{
		// After the leading run of "ONTOP" children (the child itself not counted).
		int i = 0;
		for (int j = 0; j < m_lspChildren.Len(); j++)
		{
			if (j == iChild)
				continue;
			// With two ONTOP children A and B followed by C and D, bringing D forward counts 2 and
			// gives A, B, D, C.
			if (!(m_lspChildren[j]->m_Style & WSTYLE_ONTOP))
				break;
			i++;
		}
		iPos = i;
	}
	if (iPos == iChild && !(_pChild->m_Style & WSTYLE_BEHIND))
	{
		// Already in place: the list is left alone (no allocation on a repeated focus).
	}
	else
	{
		m_lspChildren.Del(iChild);
		if (_pChild->m_Style & WSTYLE_BEHIND)
		{
			// Counted after the removal, so the indices fit the shortened list. The child goes
			// right after the last one that is not BEHIND, which puts it in front of the other
			// BEHIND windows at the end: with X and Y ordinary and Z BEHIND it gets index 2. If
			// none is found from index 1 on, it gets index 1, or 0 in an empty list.
			const int n = m_lspChildren.Len();
			iPos = (n > 0) ? 1 : 0;
			for (int i = n - 1; i >= 1; i--)
				if (!(m_lspChildren[i]->m_Style & WSTYLE_BEHIND))
				{
					iPos = i + 1;
					break;
				}
		}
		m_lspChildren.Insert(iPos, spChild);
	}
	// Carries on upward, so each ancestor comes forward among its own siblings too.
	if (m_pWndParent)
		m_pWndParent->BringToFront(this);
}

// -------------------------------------------------------------------------------------
// Geometry and layout
// -------------------------------------------------------------------------------------
void CMWnd::SetCorners(int _x0, int _y0, int _x1, int _y1)
{
	// Corners given in the wrong order collapse to an empty size instead of a negative one: x from
	// 50 to 30 becomes 50 to 50.
	SetPosition(CRct(_x0, _y0, std::max(_x0, _x1), std::max(_y0, _y1)));
}

void CMWnd::Move(int _x, int _y)
{
	// The far corner is limited to the int32 range, so a window moved close to the end of that
	// range gets smaller instead of wrapping around.
	const int32 x1 = MWnd_Sat(int64(_x) + GetWidth()), y1 = MWnd_Sat(int64(_y) + GetHeight());
	SetPosition(CRct(_x, _y, std::max(_x, x1), std::max(_y, y1)));
}

CRct CMWnd::GetPosition()
{
	return m_Pos;
}

CPnt CMWnd::GetCenter()
{
	// Two large coordinates can exceed int32 when added, so the sum is taken in 64 bits and halved
	// before it is narrowed.
	return CPnt(int32((int64(m_LayoutRect.x0) + m_LayoutRect.x1) / 2), int32((int64(m_LayoutRect.y0) + m_LayoutRect.y1) / 2));
}

int CMWnd::GetWidth()
{
	return m_Pos.GetWidth();
}

int CMWnd::GetHeight()
{
	return m_Pos.GetHeight();
}

void CMWnd::SetWidth(int _w)
{
	// A negative width ends as 0, since x1 is kept from falling below x0.
	const int32 x1 = MWnd_Sat(int64(m_Pos.x0) + _w);
	SetPosition(CRct(m_Pos.x0, m_Pos.y0, std::max(x1, m_Pos.x0), std::max(m_Pos.y1, m_Pos.y0)));
}

void CMWnd::SetHeight(int _h)
{
	const int32 y1 = MWnd_Sat(int64(m_Pos.y0) + _h);
	SetPosition(CRct(m_Pos.x0, m_Pos.y0, std::max(m_Pos.x1, m_Pos.x0), std::max(y1, m_Pos.y0)));
}

void CMWnd::SetPosition(const CRct& _Pos)
{
	CMWnd* pParent = m_pWndParent;
	// A maximized window ignores _Pos and fills its parent from 0,0; without a parent there is
	// nothing to fill and the bit has no effect.
	if ((m_Status & WSTATUS_MAXIMIZED) && pParent)
	{
		m_Pos.x0 = 0;
		m_Pos.y0 = 0;
		m_Pos.x1 = std::max(0, pParent->GetWidth());
		m_Pos.y1 = std::max(0, pParent->GetHeight());
	}
	else
	{
		// The edge that did not move anchors a size of the window's own.
		const CRct Old = m_Pos;
		// Assigned first because GetWidth and GetHeight are asked about the new rectangle. If
		// GetWidth reports 80 for x from 10 to 50, x1 becomes 90, or x0 becomes -30 when x1 was 50
		// before as well. If it reports the plain width of m_Pos, the edges stay as given.
		m_Pos = _Pos;
		if (m_Pos.x1 == Old.x1)
			m_Pos.x0 = MWnd_Sat(int64(m_Pos.x1) - GetWidth());
		else
			m_Pos.x1 = MWnd_Sat(int64(m_Pos.x0) + GetWidth());
		if (m_Pos.y1 == Old.y1)
			m_Pos.y0 = MWnd_Sat(int64(m_Pos.y1) - GetHeight());
		else
			m_Pos.y1 = MWnd_Sat(int64(m_Pos.y0) + GetHeight());
	}

	if (!pParent)
		m_LayoutRect = m_Pos;
	else
	{
		const CRct& Rgn = pParent->m_ClientRgn;
		// The parent's client region limits the size and shifts the window by its corner: 200 x 50
		// at 5,5 in a region of 100 x 100 at 10,20 becomes 15,25 to 115,75. An empty region
		// changes nothing.
		if (Rgn.GetWidth() > 0 && Rgn.GetHeight() > 0)
		{
			const int32 w = std::min(m_Pos.GetWidth(), Rgn.GetWidth()), h = std::min(m_Pos.GetHeight(), Rgn.GetHeight());
			m_Pos.x0 = MWnd_Sat(int64(m_Pos.x0) + Rgn.x0);
			m_Pos.y0 = MWnd_Sat(int64(m_Pos.y0) + Rgn.y0);
			m_Pos.x1 = MWnd_Sat(int64(m_Pos.x0) + w);
			m_Pos.y1 = MWnd_Sat(int64(m_Pos.y0) + h);
		}
		const int64 pw = pParent->GetWidth(), ph = pParent->GetHeight();
		const int32 s = m_Status;
		const CRct& a = m_AlignOfs;
		// Alignment comes after the region and replaces single edges. RIGHT and BOTTOM count from
		// the parent's size: a width of 640 and an offset of -10 put the edge at 630. With both
		// bits of an edge set, RIGHT or BOTTOM wins because it is tested later.
		if (s & WSTATUS_ALIGNY0_TOP)
			m_Pos.y0 = a.y0;
		if (s & WSTATUS_ALIGNY0_BOTTOM)
			m_Pos.y0 = MWnd_Sat(ph + a.y0);
		if (s & WSTATUS_ALIGNX0_LEFT)
			m_Pos.x0 = a.x0;
		if (s & WSTATUS_ALIGNX0_RIGHT)
			m_Pos.x0 = MWnd_Sat(pw + a.x0);
		if (s & WSTATUS_ALIGNY1_TOP)
			m_Pos.y1 = a.y1;
		if (s & WSTATUS_ALIGNY1_BOTTOM)
			m_Pos.y1 = MWnd_Sat(ph + a.y1);
		if (s & WSTATUS_ALIGNX1_LEFT)
			m_Pos.x1 = a.x1;
		if (s & WSTATUS_ALIGNX1_RIGHT)
			m_Pos.x1 = MWnd_Sat(pw + a.x1);
		// m_Pos is relative to the parent; adding the parent's origin gives the absolute
		// rectangle. The parent's rectangles must be up to date by now, which is why layout runs
		// from the top down.
		m_LayoutRect = m_Pos;
		m_LayoutRect.Move(pParent->m_LayoutRect.x0, pParent->m_LayoutRect.y0);
	}
	m_ScreenRect = m_Pos;
	const CPnt Origin = GetParentOrigin();
	m_ScreenRect.Move(Origin.x, Origin.y);
	// Runs when the window's own rectangles are final but before the children are laid out, so a
	// handler still finds them at their earlier places.
	OnMove();
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->UpdateLayout();
}

void CMWnd::UpdateLayout()
{
	// Aligned and maximized windows depend on the parent's size and need the full computation. The
	// others keep m_Pos, and just the screen rectangles of their subtree are shifted.
	if (m_Status & (WSTATUS_ALIGNMASK | WSTATUS_MAXIMIZED))
		SetPosition(GetPosition());
	else
		UpdateScreenRect();
}

void CMWnd::UpdateScreenRect()
{
	m_ScreenRect = m_Pos;
	const CPnt Origin = GetParentOrigin();
	m_ScreenRect.Move(Origin.x, Origin.y);
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->UpdateScreenRect();
}

void CMWnd::ToggleMaximize()
{
	if (!m_pWndParent)
		return;
	if (m_Status & WSTATUS_MAXIMIZED)
	{
		// Cleared before SetPosition, which would otherwise ignore the saved rectangle and fill
		// the parent again.
		m_Status &= ~WSTATUS_MAXIMIZED;
		SetPosition(m_RestoreRect);
	}
	else
	{
		m_Status |= WSTATUS_MAXIMIZED;
		// Saved before SetPosition overwrites m_Pos with the parent's full size.
		m_RestoreRect = m_Pos;
		SetPosition(m_Pos);
	}
}

// -------------------------------------------------------------------------------------
// Hit tests and the dump
// -------------------------------------------------------------------------------------
CMWnd* CMWnd::GetWindowAt(int _x, int _y)
{
	// A point outside the rectangle, or a disabled window, rules out the whole subtree, so a child
	// is hit only where it lies within its ancestors.
	if ((m_Status & WSTATUS_DISABLED) || !m_ScreenRect.Contains(CPnt(_x, _y)))
		return nullptr;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (CMWnd* p = m_lspChildren[i]->GetWindowAt(_x, _y))
			return p;
	// A HIDDENFOCUS window lets the point through to what lies behind it, though its children
	// above can still be hit.
	return (m_Style & WSTYLE_HIDDENFOCUS) ? nullptr : this;
}

CMWnd* CMWnd::FindOnTopAt(int _x, int _y)
{
	if (m_Status & WSTATUS_DISABLED)
		return nullptr;
	// The first NOCLIPPING window on the way down has its whole subtree tested, whether or not the
	// point lies within its ancestors. A disabled window ends the search below it.
	if (m_Style & WSTYLE_NOCLIPPING)
		if (CMWnd* p = HitTestTree(_x, _y))
			return p;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (CMWnd* p = m_lspChildren[i]->FindOnTopAt(_x, _y))
			return p;
	return nullptr;
}

CMWnd* CMWnd::HitTestTree(int _x, int _y)
{
	// Children come first and are tried even when the point is outside this window, so parts that
	// stick out are found. Neither status nor style is looked at here.
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (CMWnd* p = m_lspChildren[i]->HitTestTree(_x, _y))
			return p;
	return m_ScreenRect.Contains(CPnt(_x, _y)) ? this : nullptr;
}

CStr CMWnd::Describe()
{
	return CStr("%s, (%d,%d,%d,%d), Style %4x, Status %8x, ID '%s', ", MRTC_ClassName(), m_Pos.x0, m_Pos.y0, m_Pos.x1,
		m_Pos.y1, uint32(m_Style), uint32(m_Status), m_ID.Str());
}

void CMWnd::Dump(int _Depth)
{
	const CStr Indent(char(8), std::max(0, _Depth));
	LogToSystemLog(Indent + Describe());
	// A window without children ends after its one line, with no empty pair of braces.
	if (m_lspChildren.Len() == 0)
		return;
	LogToSystemLog(Indent + "{");
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->Dump(_Depth + 1);
	LogToSystemLog(Indent + "}");
}
