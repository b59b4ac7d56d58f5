/*
 * Keeps the render state that a back end draws from: stacks of attributes, matrices, clip planes
 * and viewports, the pointers to the current geometry, and tables of per-texture and
 * per-vertex-buffer bits. Setters write to the top entry of a stack and collect what changed in
 * bit masks; the update methods pass top entries on through Internal_SetAttrib and
 * Internal_SetMatrix. Create must run first, since it sizes the stacks and joins the texture
 * context, and BeginScene then takes each stack back to its bottom entry. Pushes and pops must
 * pair up, as overflow and underflow throw. Several drawing and query methods do nothing here or
 * give a fixed answer.
 */
#include "Raster/MRC_Core.h"

#include "Raster/MImage.h"
#include "Raster/MTexture.h"
#include "Raster/MXR_VBContext.h"
#include "Misc/MConsole_Write.h"

#include "MRTC_Exception.h"
#include "MRTC_ScopeExit.h"
#include "MRTC_ObjectManager.h"

#include <bit>

// The table is changed here through 32-bit masks but handed out as bytes, so both sides must agree
// on which byte holds which bits. On a little-endian machine the low 8 bits of entry i are byte 4
// * i; on a big-endian one they would be byte 4 * i + 3.
static_assert(std::endian::native == std::endian::little,
	"CRC_TCIDInfo hands its 32-bit entries to the texture context as bytes");

MRTC_IMPLEMENT_UNREGISTERED(CRenderContext, CConsoleClient);
MRTC_IMPLEMENT_UNREGISTERED(CRC_Core, CRenderContext);

// ---------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------
CRC_TCIDInfo::CRC_TCIDInfo(int _nIDs)
{
	m_lEntries.SetLen(_nIDs);
	// Entries start with every bit set. Held bits are cleared later, by Texture_MakeAllDirty or by
	// the texture context.
	for (int i = 0; i < _nIDs; i++)
		m_lEntries[i] = 0xffffffff;
}

// Bit n of the identity mask stands for matrix n, so 0xff claims that all of them are identity,
// which the Unit calls make true. Mask and matrices must agree: Matrix_SetUnit skips its work, and
// Matrix_Update sends a null pointer, on the word of the mask alone.
void CRC_Core::CRC_MatrixState::Reset()
{
	for (int i = 0; i < CRC_MATRIX_NUM; i++)
		m_lMatrices[i].Unit();
	m_pMatrixPalette = nullptr;
	m_nMatrixPalette = 0;
	m_IdentityMask = 0xff;
	m_ChangedMask = 0;
}

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CRC_Core::CRC_Core()
	: m_bAddedToConsole(false), m_CoreFlags(CRC_COREFLAGS_GLOBALVAR5), m_Caps_TextureFormats(0),
	  m_Caps_DisplayFormats(0), m_Caps_ZFormats(0), m_Caps_StencilDepth(0), m_Caps_Flags(0), m_GlobalVar10(0),
	  m_GlobalFlags(R_FLG_TEXTURE), m_TextureFilter(FILTER_TRILINEAR), m_GlobalVar3(1.0f), m_iVPStack(0),
	  m_pTC(nullptr), m_iTCRC(-1), m_pVBCtx(nullptr), m_iAttribStack(0), m_AttribChanged(0xffffffff),
	  m_AttribStackDepth(0), m_MatrixChanged(0xffffffff), m_iMatrixStack(0), m_iMatrixMode(0), m_bMirrored(false),
	  m_iClipStack(0), m_bClipOutOfDate(true), m_bGeomAllUsed(0), m_VBID(0), m_nClipVertexMasks(0), m_pClipMasks(nullptr),
	  m_ClipORMask(0), m_ClipColor(0xffffffff), m_ClipComponents(CRC_CLIPCOMP_POS), m_VertexUseGeneration(1),
	  m_VertexUseMaxCount(0)
{
	// A context is built without its texture and vertex-buffer contexts, which Create looks up.
	// Until then m_pTC is null and m_iTCRC is -1, and the destructor and Texture_MakeAllDirty test
	// for that before they use the texture context.
	for (int i = 0; i < 4; i++)
	{
		m_GlobalVar1[i] = 1.0f;
		m_GlobalVar2[i] = 0.0f;
		m_DepthRange[i] = 0.0f;
	}
	for (int i = 0; i < CRC_ATTRIBSTACK_DEPTH; i++)
		m_lAttribStackChanged[i] = 0;
	for (int i = 0; i < CRC_NUMCOUNTERS; i++)
		m_lCounters[i] = 0;
	m_ModelInverse.Unit();
	m_Eye = CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

CRC_Core::~CRC_Core()
{
	// The console or the texture context may already be gone at shutdown: leaving them
	// must not throw out of a destructor.
	if (m_bAddedToConsole)
	{
		try
		{
			RemoveFromConsole();
		}
		catch (CCException&)
		{
		}
		m_bAddedToConsole = false;
	}
	// An index of -1 means not registered: Create has not run, or it threw after leaving the old
	// texture context and before joining the new one.
	if (m_pTC && m_iTCRC >= 0)
	{
		try
		{
			m_pTC->RemoveRenderContext(m_iTCRC);
		}
		catch (CCException&)
		{
		}
	}
	m_lVPStack.Clear();
	m_lMatrixStack.SetLen(0);
	m_lClipStack.Clear();
	m_lVBIDInfo.Clear();
	m_spTCIDInfo = nullptr;
}

// The constants give scripts names for the values that the commands take. Each handler registered
// with <i_expr> reads its single integer through GetInt(0); the three format listings take no
// argument.
void CRC_Core::Register(CParser& _Parser)
{
	_Parser.RegConstant("R_FLG_WIRE", SCRIPT_TYPE_INT, NumStrValue::FromInt(R_FLG_WIRE));
	_Parser.RegConstant("R_FLG_TEXTURE", SCRIPT_TYPE_INT, NumStrValue::FromInt(R_FLG_TEXTURE));
	_Parser.RegConstant("FILTER_POINT", SCRIPT_TYPE_INT, NumStrValue::FromInt(FILTER_POINT));
	_Parser.RegConstant("FILTER_BILINEAR", SCRIPT_TYPE_INT, NumStrValue::FromInt(FILTER_BILINEAR));
	_Parser.RegConstant("FILTER_TRILINEAR", SCRIPT_TYPE_INT, NumStrValue::FromInt(FILTER_TRILINEAR));
	_Parser.RegCommand("r_enable<i_expr>", &CRC_Core::Con_EnableFlags, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("r_disable<i_expr>", &CRC_Core::Con_DisableFlags, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("r_filter<i_expr>", &CRC_Core::Con_Filter, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("r_zformats", &CRC_Core::Con_EchoZFormats, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("r_displayformats", &CRC_Core::Con_EchoDisplayFormats, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("r_textureformats", &CRC_Core::Con_EchoTextureFormats, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("r_showgamma<i_expr>", &CRC_Core::Con_ShowGamma, eCallType_Args, SCRIPT_TYPE_VOID);
}

// Looks up both contexts before it changes any member, so a missing one throws while an earlier
// setup is still whole. It can run again on the same object: the old registration is dropped, the
// tables are rebuilt and the stacks go back to their bottom entries.
void CRC_Core::Create(CObj*, const char*)
{
	TPtr<CReferenceCount> spTC = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT");
	CTextureContext* pTC = dynamic_cast<CTextureContext*>(spTC.Get());
	if (!pTC)
		ThrowError("CRC_Core", "No texture-context found.");
	TPtr<CReferenceCount> spVBC = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.VBCONTEXT");
	CXR_VBContext* pVBC = dynamic_cast<CXR_VBContext*>(spVBC.Get());
	if (!pVBC)
		ThrowError("CRC_Core", "No VB-context found.");

	// The old texture context must be left while m_spTCRef still refers to it; assigning the new
	// reference first could release the object that m_pTC points to. The index then goes to -1 at
	// once, so that a throw further down does not make the destructor unregister a second time.
	if (m_pTC && m_iTCRC >= 0)
		m_pTC->RemoveRenderContext(m_iTCRC);
	m_iTCRC = -1;
	m_spTCRef = spTC;
	m_pTC = pTC;
	m_spVBCRef = spVBC;
	m_pVBCtx = pVBC;

	// The flag keeps a second Create from adding the object to the console twice, and tells the
	// destructor whether there is anything to remove.
	if (!m_bAddedToConsole)
	{
		AddToConsole();
		m_bAddedToConsole = true;
	}

	m_lMatrixStack.SetLen(CRC_MATRIXSTACK_DEPTH);
	m_AttribStackDepth = CRC_ATTRIBSTACK_DEPTH;
	for (int i = 0; i < CRC_ATTRIBSTACK_DEPTH; i++)
		m_lAttribStackChanged[i] = 0;
	m_iAttribStack = 0;
	m_lAttribStack[0].SetDefault();

	m_lClipStack.SetLen(CRC_CLIPSTACK_DEPTH);
	m_iClipStack = 0;
	m_lVPStack.SetLen(CRC_VIEWPORTSTACK_DEPTH);
	m_iVPStack = 0;

	// Both tables are indexed by ID, so their lengths come from the two contexts. The texture
	// table is made before AddRenderContext, so that TC_GetTCIDInfo has entries to hand out as
	// soon as the texture context knows this object.
	m_spTCIDInfo = new CRC_TCIDInfo(pTC->GetIDCapacity());
	m_lVBIDInfo.Clear();
	m_lVBIDInfo.SetLen(pVBC->GetMaxIDs());

	// The texture context clears the held bits of textures that change.
	m_iTCRC = pTC->AddRenderContext(this);
}

// Before Create there is no table, and the answer is a null pointer with a count of 0. Create
// builds a new table, so a pointer fetched before it must not be used afterwards.
uint8* CRC_Core::TC_GetTCIDInfo(int& _nEntries)
{
	if (!m_spTCIDInfo)
	{
		_nEntries = 0;
		return nullptr;
	}
	_nEntries = m_spTCIDInfo->Len();
	return m_spTCIDInfo->GetBytes();
}

// ---------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------
void CRC_Core::BeginScene(CRC_Viewport* _pVP)
{
	for (int i = 0; i < CRC_NUMCOUNTERS; i++)
		m_lCounters[i] = 0;
	m_GlobalVar10 = 1;

	// Resetting the bottom entry is enough, because a push fills the entry above by copying the
	// one below. Setting the indices to 0 also drops pushes that the last frame left without a
	// pop.
	m_lMatrixStack[0].Reset();
	m_iMatrixStack = 0;
	m_iMatrixMode = 0;
	m_iAttribStack = 0;
	m_iClipStack = 0;
	// Clip_Clear empties the entry that m_iClipStack names, so the index has to be 0 already.
	// Viewport_Set below depends on m_iVPStack in the same way.
	Clip_Clear();

	m_lAttribStack[0].SetDefault();
	m_lAttribStackChanged[0] = 0;
	m_iVPStack = 0;
	Viewport_Set(_pVP);

	// With every bit set, Matrix_Update sends all texture matrices, as null pointers because Reset
	// has just made them identity, and then the model matrix. It clears only the bits it handles,
	// so the remaining ones are dropped by hand afterwards.
	m_MatrixChanged = 0xffffffff;
	Matrix_Update();
	m_MatrixChanged = 0;

	Geometry_Clear();
}

void CRC_Core::EndScene()
{
}

// Draws four horizontal colour ramps over the finished frame while the flag set by r_showgamma is
// on. It uses the normal geometry path, so whatever arrays were set before are gone afterwards.
void CRC_Core::PreEndScene()
{
	if (!(m_CoreFlags & CRC_COREFLAGS_SHOWGAMMA))
		return;
	static const uint32 s_lColors[4] = {0xffffffff, 0xffff0000, 0xff00ff00, 0xff0000ff};
	static uint16 s_lIndices[6] = {0, 2, 1, 1, 2, 3};
	// The strips' arrays live on this stack: the geometry forgets them also when a draw
	// throws.
	TScopeExit Forget([this] { Geometry_Clear(); });
	for (int i = 0; i < 4; i++)
	{
		// Each strip is 5 units high and starts 10 above the one before: strip 0 covers y from 20
		// to 25, strip 3 from 50 to 55.
		const fp32 y = fp32(20 + 10 * i);
		CVec3Dfp32 lV[4] = {CVec3Dfp32(-100.0f, y + 5.0f, 100.0f), CVec3Dfp32(-100.0f, y, 100.0f),
			CVec3Dfp32(100.0f, y + 5.0f, 100.0f), CVec3Dfp32(100.0f, y, 100.0f)};
		// Each strip fades from transparent black at x = -100 to its colour at x = 100.
		CPixel32 lCol[4] = {CPixel32(0u), CPixel32(0u), CPixel32(s_lColors[i]), CPixel32(s_lColors[i])};
		Geometry_Clear();
		Geometry_VertexArray(lV, 4, 1);
		Geometry_ColorArray(lCol);
		Render_IndexedTriangles(s_lIndices, 2);
		Geometry_Clear();
	}
}

// ---------------------------------------------------------------------------------
// Viewports
// ---------------------------------------------------------------------------------
void CRC_Core::Viewport_Update()
{
	// m_DepthRange caches the two planes and their reciprocals, so it has to be refreshed whenever
	// the top viewport changes. A back plane of 2048 and a front plane of 4 give 2048, 4,
	// 0.00048828125 and 0.25. Both planes must be non-zero.
	const CRC_Viewport& VP = m_lVPStack[m_iVPStack];
	m_DepthRange[0] = VP.GetBackPlane();
	m_DepthRange[1] = VP.GetFrontPlane();
	m_DepthRange[2] = 1.0f / VP.GetBackPlane();
	m_DepthRange[3] = 1.0f / VP.GetFrontPlane();
}

// The pointer leads into the stack itself. Changing the planes through it leaves m_DepthRange as
// it was until Viewport_Set or Viewport_Pop runs, and after a push or pop it no longer names the
// top entry.
CRC_Viewport* CRC_Core::Viewport_Get()
{
	return &m_lVPStack[m_iVPStack];
}

void CRC_Core::Viewport_Set(CRC_Viewport* _pVP)
{
	m_lVPStack[m_iVPStack] = *_pVP;
	Viewport_Update();
}

// The new entry equals the old one, so the cached depth range still fits and needs no update. Only
// Viewport_Pop, which may uncover different planes, has to refresh it.
void CRC_Core::Viewport_Push()
{
	if (m_iVPStack + 1 >= m_lVPStack.Len())
		ThrowError("Viewport_Push", "Viewport stack overflow.");
	m_lVPStack[m_iVPStack + 1] = m_lVPStack[m_iVPStack];
	m_iVPStack++;
}

void CRC_Core::Viewport_Pop()
{
	if (m_iVPStack == 0)
		ThrowError("Viewport_Pop", "Viewport stack underflow.");
	m_iVPStack--;
	Viewport_Update();
}

// ---------------------------------------------------------------------------------
// Textures and vertex buffers
// ---------------------------------------------------------------------------------
void CRC_Core::Texture_Precache(int)
{
}

void CRC_Core::Texture_Copy(int, int, CRct, CPnt)
{
}

int CRC_Core::Texture_GetMem(int)
{
	return 0;
}

int CRC_Core::Texture_GetPicmipFromGroup(int)
{
	return 0;
}

// Clears the held bit of each texture whose picmip setting equals the argument, or of all entries
// when it is -1. The other bits of an entry are kept.
void CRC_Core::Texture_MakeAllDirty(int _iPicmip)
{
	if (!m_spTCIDInfo || !m_pTC)
		return;
	TThinArray<uint32>& lEntries = m_spTCIDInfo->m_lEntries;
	// The table was sized at Create and the capacity is asked for anew, so the loop stops at the
	// smaller of the two: with 1000 entries and a capacity of 1200, IDs 0 to 999 are visited.
	const int nIDs = (lEntries.Len() < m_pTC->GetIDCapacity()) ? lEntries.Len() : m_pTC->GetIDCapacity();
	for (int ID = 0; ID < nIDs; ID++)
	{
		// Properties are read only for valid IDs. With -1 no properties are needed, so unused IDs
		// have their bit cleared as well.
		if (_iPicmip != -1)
		{
			if (!m_pTC->IsValidID(ID))
				continue;
			CTC_TextureProperties Properties;
			m_pTC->GetTextureProperties(ID, Properties);
			if (Properties.m_PicMip != _iPicmip)
				continue;
		}
		lEntries[ID] &= ~uint32(CRC_TCIDINFO_HELD);
	}
}

void CRC_Core::VB_Precache(int)
{
}

// ---------------------------------------------------------------------------------
// Attribute stack
// ---------------------------------------------------------------------------------
void CRC_Core::CheckUnit(int _iTxt, const char* _pFunction)
{
	// The cast folds both bounds into one test: -1 becomes 4294967295 and fails like any unit that
	// is too high. The setters call this before they look at the locks, so a bad unit throws even
	// when its category is locked.
	if (uint32(_iTxt) >= CRC_MAXTEXTURES)
		ThrowError(_pFunction, CStr("Texture unit %d is outside 0-%d.", _iTxt, CRC_MAXTEXTURES - 1).Str());
}

// The copy carries the lock masks along, so locks made below also hold in the new entry. Before
// Create the depth is 0 and the first push already throws.
void CRC_Core::Attrib_Push()
{
	if (m_iAttribStack >= m_AttribStackDepth - 1)
		ThrowError("Attrib_Push", "Attribute stack overflow.");
	m_lAttribStack[m_iAttribStack + 1] = m_lAttribStack[m_iAttribStack];
	m_iAttribStack++;
	m_lAttribStackChanged[m_iAttribStack] = 0;
}

// The entry below may differ from the popped one in any category, and nothing compares them, so
// all categories are marked for the next update. Locks made since the matching push vanish with
// the popped entry.
void CRC_Core::Attrib_Pop()
{
	if (m_iAttribStack < 1)
		ThrowError("Attrib_Pop", "Attribute stack underflow.");
	m_AttribChanged = 0xffffffff;
	m_iAttribStack--;
}

void CRC_Core::Attrib_Get(CRC_Attributes& _Attrib)
{
	_Attrib = AttribTop();
}

// Replaces the top entry as far as its locks allow. Without a category lock the block is copied
// whole and every category is marked; with one, each value takes the route through its setter,
// which checks its own lock and marks only real changes where it compares.
void CRC_Core::Attrib_Set(const CRC_Attributes& _Attrib)
{
	CRC_Attributes& A = AttribTop();
	if (A.m_AttribLock == 0)
	{
		if (A.m_AttribLockFlags != 0)
		{
			// Locked flag bits survive: the argument's flags go through Enable and
			// Disable under the lock masks the copy brings.
			const uint32 Flags = A.m_Flags;
			// The old flags are put back after the copy so that Disable and Enable can work on
			// them. With old flags 1100, lock flags 0100 in the new block and new flags 0011,
			// Disable leaves 0100 and Enable makes it 0111: the locked bit stays and the others
			// follow the argument.
			A = _Attrib;
			A.m_Flags = Flags;
			Attrib_Disable(-1);
			Attrib_Enable(int(_Attrib.m_Flags));
		}
		else
			A = _Attrib;
		m_AttribChanged = 0xffffffff;
		return;
	}

	// Some categories are locked: every value goes through its setter.
	Attrib_Disable(-1);
	Attrib_Enable(int(_Attrib.m_Flags));
	// The raster mode has to come before the blend factors, because their setters ignore calls
	// while the entry's raster mode is not 0. In the other order, going from another mode to 0
	// would lose the factors.
	Attrib_RasterMode(_Attrib.m_RasterMode);
	Attrib_SourceBlend(_Attrib.m_SourceBlend);
	Attrib_DestBlend(_Attrib.m_DestBlend);
	Attrib_ZCompare(_Attrib.m_ZCompare);
	Attrib_AlphaCompare(_Attrib.m_AlphaCompare, _Attrib.m_AlphaRef);
	Attrib_StencilFunction(_Attrib.m_StencilFunction, _Attrib.m_StencilRef, _Attrib.m_StencilFuncMask);
	Attrib_StencilWriteMask(_Attrib.m_StencilWriteMask);
	Attrib_StencilOp(_Attrib.m_lStencilOp[0], _Attrib.m_lStencilOp[1], _Attrib.m_lStencilOp[2]);
	Attrib_FogStart(_Attrib.m_FogStart);
	Attrib_FogEnd(_Attrib.m_FogEnd);
	Attrib_FogDensity(_Attrib.m_FogDensity);
	Attrib_FogColor(_Attrib.m_FogColor);
	Attrib_PolygonOffset(_Attrib.m_PolygonOffsetScale, _Attrib.m_PolygonOffsetUnits);
	Attrib_Lights(_Attrib.m_pLights, _Attrib.m_nLights);
	// No lock category covers the vertex-program fields: they are always taken, so a
	// block's program and its constants (a mesh's fog constants) survive any lock. A
	// change marks every category, as a whole block set does: no category of its own
	// tells a back end about them.
	if (A.m_VPMode != _Attrib.m_VPMode || A.m_nVPConst != _Attrib.m_nVPConst || A.m_pVPConst != _Attrib.m_pVPConst)
	{
		A.m_VPMode = _Attrib.m_VPMode;
		A.m_nVPConst = _Attrib.m_nVPConst;
		A.m_pVPConst = _Attrib.m_pVPConst;
		m_AttribChanged = 0xffffffff;
	}
	for (int i = 0; i < CRC_MAXTEXTURES; i++)
	{
		Attrib_TextureID(i, _Attrib.m_TextureID[i]);
		Attrib_TexEnvMode(i, _Attrib.m_TexEnvMode[i]);
		Attrib_TexEnvColor(i, _Attrib.m_TexEnvColor[i]);
		Attrib_TexGen(i, _Attrib.m_TexGenMode[i], _Attrib.m_pTexGenParams[i][0], _Attrib.m_pTexGenParams[i][1],
			_Attrib.m_pTexGenParams[i][2], _Attrib.m_pTexGenParams[i][3]);
		A.m_iTexCoordSet[i] = _Attrib.m_iTexCoordSet[i];
	}
	// The argument's locks are added last; set any earlier, they would stop the setters above from
	// taking the very values they are meant to protect. Both calls OR their bits in, so locks
	// already held stay.
	Attrib_Lock(int(_Attrib.m_AttribLock));
	Attrib_LockFlags(int(_Attrib.m_AttribLockFlags));
}

// Locks add up within a stack entry. To hold one for a limited time, set it after Attrib_Push: the
// entry below keeps its own masks and Attrib_Pop brings them back.
void CRC_Core::Attrib_Lock(int _Mask)
{
	AttribTop().m_AttribLock |= uint32(_Mask);
}

void CRC_Core::Attrib_LockFlags(int _Flags)
{
	AttribTop().m_AttribLockFlags |= uint32(_Flags);
}

// The common end of the three flag setters. An unchanged word leaves the change mask alone, so
// enabling a flag that is already on causes no update. The category lock is tested by the callers,
// not here.
void CRC_Core::StoreFlags(uint32 _Flags)
{
	CRC_Attributes& A = AttribTop();
	if (_Flags == A.m_Flags)
		return;
	A.m_Flags = _Flags;
	m_AttribChanged |= CRC_ATTRCHG_FLAGS;
}

// Flag setters change only the bits outside the lock-flags mask.
void CRC_Core::Attrib_Enable(int _Flags)
{
	CRC_Attributes& A = AttribTop();
	if (A.m_AttribLock & CRC_ATTRCHG_FLAGS)
		return;
	// With flags 0001, a request for 0110 and lock flags 0100, only 0010 gets through and the
	// result is 0011.
	StoreFlags(A.m_Flags | (uint32(_Flags) & ~A.m_AttribLockFlags));
}

void CRC_Core::Attrib_Disable(int _Flags)
{
	CRC_Attributes& A = AttribTop();
	if (A.m_AttribLock & CRC_ATTRCHG_FLAGS)
		return;
	// The lock mask is taken out of the request before it is inverted, so locked bits are never
	// among those cleared. Attrib_Disable(-1) therefore clears exactly the unlocked ones.
	StoreFlags(A.m_Flags & ~(uint32(_Flags) & ~A.m_AttribLockFlags));
}

void CRC_Core::Attrib_Switch(int _Flags)
{
	CRC_Attributes& A = AttribTop();
	if (A.m_AttribLock & CRC_ATTRCHG_FLAGS)
		return;
	StoreFlags(A.m_Flags ^ (uint32(_Flags) & ~A.m_AttribLockFlags));
}

void CRC_Core::Attrib_ZCompare(int _Compare)
{
	CRC_Attributes& A = AttribTop();
	// The argument is cut to 8 bits before the comparison because the stored field is compared at
	// that width. Compared as an int, a value such as 259 would differ from the stored 3 on every
	// call and mark a change each time.
	if ((A.m_AttribLock & CRC_ATTRCHG_ZCOMPARE) || A.m_ZCompare == uint8(_Compare))
		return;
	A.Attrib_ZCompare(_Compare);
	m_AttribChanged |= CRC_ATTRCHG_ZCOMPARE;
}

void CRC_Core::Attrib_AlphaCompare(int _Compare, int _AlphaRef)
{
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_ALPHACOMPARE) ||
		(A.m_AlphaCompare == uint8(_Compare) && A.m_AlphaRef == uint8(_AlphaRef)))
		return;
	A.Attrib_AlphaCompare(_Compare, _AlphaRef);
	m_AttribChanged |= CRC_ATTRCHG_ALPHACOMPARE;
}

void CRC_Core::Attrib_StencilFunction(int _Function, int _Ref, int _FuncMask)
{
	CRC_Attributes& A = AttribTop();
	if (A.m_AttribLock & CRC_ATTRCHG_STENCIL)
		return;
	// There is no comparison with the stored values here or in Attrib_StencilOp: every unlocked
	// call marks the stencil category.
	A.Attrib_StencilFunction(_Function, _Ref, _FuncMask);
	m_AttribChanged |= CRC_ATTRCHG_STENCIL;
}

void CRC_Core::Attrib_StencilWriteMask(int _Mask)
{
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_STENCIL) || A.m_StencilWriteMask == uint8(_Mask))
		return;
	A.Attrib_StencilWriteMask(_Mask);
	m_AttribChanged |= CRC_ATTRCHG_STENCIL;
}

void CRC_Core::Attrib_StencilOp(int _Op1, int _Op2, int _Op3)
{
	CRC_Attributes& A = AttribTop();
	if (A.m_AttribLock & CRC_ATTRCHG_STENCIL)
		return;
	A.Attrib_StencilOp(_Op1, _Op2, _Op3);
	m_AttribChanged |= CRC_ATTRCHG_STENCIL;
}

void CRC_Core::Attrib_RasterMode(int _Mode)
{
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_RASTERMODE) || A.m_RasterMode == uint8(_Mode))
		return;
	A.Attrib_RasterMode(_Mode);
	// A raster mode decides the flags and blend factors a device uses.
	m_AttribChanged |= CRC_ATTRCHG_FLAGS | CRC_ATTRCHG_RASTERMODE | CRC_ATTRCHG_BLEND;
}

// The blend factors count only under raster mode 0.
void CRC_Core::Attrib_SourceBlend(int _Blend)
{
	// Under any other raster mode the call is dropped, not remembered for later. A caller who
	// wants its own factors must set raster mode 0 first.
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_BLEND) || A.m_RasterMode != 0 || A.m_SourceBlend == uint8(_Blend))
		return;
	A.Attrib_SourceBlend(_Blend);
	m_AttribChanged |= CRC_ATTRCHG_BLEND;
}

void CRC_Core::Attrib_DestBlend(int _Blend)
{
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_BLEND) || A.m_RasterMode != 0 || A.m_DestBlend == uint8(_Blend))
		return;
	A.Attrib_DestBlend(_Blend);
	m_AttribChanged |= CRC_ATTRCHG_BLEND;
}

void CRC_Core::Attrib_FogColor(CPixel32 _Color)
{
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_FOG) || uint32(A.m_FogColor) == uint32(_Color))
		return;
	A.Attrib_FogColor(_Color);
	m_AttribChanged |= CRC_ATTRCHG_FOG;
}

void CRC_Core::Attrib_FogStart(fp32 _Start)
{
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_FOG) || A.m_FogStart == _Start)
		return;
	A.Attrib_FogStart(_Start);
	m_AttribChanged |= CRC_ATTRCHG_FOG;
}

void CRC_Core::Attrib_FogEnd(fp32 _End)
{
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_FOG) || A.m_FogEnd == _End)
		return;
	A.Attrib_FogEnd(_End);
	m_AttribChanged |= CRC_ATTRCHG_FOG;
}

void CRC_Core::Attrib_FogDensity(fp32 _Density)
{
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_FOG) || A.m_FogDensity == _Density)
		return;
	A.Attrib_FogDensity(_Density);
	m_AttribChanged |= CRC_ATTRCHG_FOG;
}

// New values also turn on the polygon offset flag. That goes through Attrib_Enable, so a lock on
// the flags can keep it off although the values were taken.
void CRC_Core::Attrib_PolygonOffset(fp32 _Scale, fp32 _Units)
{
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_POLYGONOFFSET) ||
		(A.m_PolygonOffsetScale == _Scale && A.m_PolygonOffsetUnits == _Units))
		return;
	A.m_PolygonOffsetScale = _Scale;
	A.m_PolygonOffsetUnits = _Units;
	m_AttribChanged |= CRC_ATTRCHG_POLYGONOFFSET;
	Attrib_Enable(CRC_FLAGS_POLYGONOFFSET);
}

// Only the pointer and the count are compared. Lights edited in place under the same pointer are
// not seen as a change, and the array must stay alive as long as an entry refers to it.
void CRC_Core::Attrib_Lights(const CRC_Light* _pLights, int _nLights)
{
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_LIGHTS) || (A.m_pLights == _pLights && A.m_nLights == _nLights))
		return;
	A.Attrib_Lights(_pLights, _nLights);
	m_AttribChanged |= CRC_ATTRCHG_LIGHTS;
}

void CRC_Core::Attrib_TextureID(int _iTxt, int _TextureID)
{
	CheckUnit(_iTxt, "Attrib_TextureID");
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_TEXTURES) || A.m_TextureID[_iTxt] == _TextureID)
		return;
	A.m_TextureID[_iTxt] = _TextureID;
	m_AttribChanged |= CRC_ATTRCHG_TEXTURES;
}

void CRC_Core::Attrib_TexEnvMode(int _iTxt, int _Mode)
{
	CheckUnit(_iTxt, "Attrib_TexEnvMode");
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_TEXENVMODE) || A.m_TexEnvMode[_iTxt] == uint8(_Mode))
		return;
	A.m_TexEnvMode[_iTxt] = uint8(_Mode);
	m_AttribChanged |= CRC_ATTRCHG_TEXENVMODE;
}

void CRC_Core::Attrib_TexEnvColor(int _iTxt, CPixel32 _Color)
{
	CheckUnit(_iTxt, "Attrib_TexEnvColor");
	CRC_Attributes& A = AttribTop();
	if ((A.m_AttribLock & CRC_ATTRCHG_TEXENVCOLOR) || uint32(A.m_TexEnvColor[_iTxt]) == uint32(_Color))
		return;
	A.m_TexEnvColor[_iTxt] = _Color;
	m_AttribChanged |= CRC_ATTRCHG_TEXENVCOLOR;
}

void CRC_Core::Attrib_TexGen(int _iTxt, int _Mode, fp32* _pU, fp32* _pV, fp32* _pW, fp32* _pQ)
{
	CheckUnit(_iTxt, "Attrib_TexGen");
	CRC_Attributes& A = AttribTop();
	if (A.m_AttribLock & CRC_ATTRCHG_TEXGEN)
		return;
	fp32** lp = A.m_pTexGenParams[_iTxt];
	// The parameters are compared by address, not by content, so new floats behind the same four
	// pointers mark nothing. The mode word packs four 4-bit fields, one per coordinate.
	if (A.m_TexGenMode[_iTxt] == uint16(_Mode) && lp[0] == _pU && lp[1] == _pV && lp[2] == _pW && lp[3] == _pQ)
		return;
	A.Attrib_TexGen(_iTxt, _Mode, _pU, _pV, _pW, _pQ);
	m_AttribChanged |= CRC_ATTRCHG_TEXGEN;
}

// One coordinate's 4-bit field of the mode word and its parameter pointer.
void CRC_Core::Attrib_TexGenComp(int _iTxt, int _iComp, int _Mode, fp32* _pParams, const char* _pFunction)
{
	CheckUnit(_iTxt, _pFunction);
	CRC_Attributes& A = AttribTop();
	if (A.m_AttribLock & CRC_ATTRCHG_TEXGEN)
		return;
	// For coordinate W, component 2, the shift is 8: storing mode 5 into the word 0x1234 clears
	// 0x0200, adds 0x0500 and gives 0x1534. The fields of U, V and Q keep their values, and only
	// this coordinate's pointer is replaced.
	const int Shift = _iComp * 4;
	if (((A.m_TexGenMode[_iTxt] >> Shift) & 0xf) == (_Mode & 0xf) && A.m_pTexGenParams[_iTxt][_iComp] == _pParams)
		return;
	A.m_TexGenMode[_iTxt] = uint16((A.m_TexGenMode[_iTxt] & ~(0xf << Shift)) | ((_Mode & 0xf) << Shift));
	A.m_pTexGenParams[_iTxt][_iComp] = _pParams;
	m_AttribChanged |= CRC_ATTRCHG_TEXGEN;
}

void CRC_Core::Attrib_TexGenU(int _iTxt, int _Mode, fp32* _pParams)
{
	Attrib_TexGenComp(_iTxt, 0, _Mode, _pParams, "Attrib_TexGenU");
}

void CRC_Core::Attrib_TexGenV(int _iTxt, int _Mode, fp32* _pParams)
{
	Attrib_TexGenComp(_iTxt, 1, _Mode, _pParams, "Attrib_TexGenV");
}

void CRC_Core::Attrib_TexGenW(int _iTxt, int _Mode, fp32* _pParams)
{
	Attrib_TexGenComp(_iTxt, 2, _Mode, _pParams, "Attrib_TexGenW");
}

void CRC_Core::Attrib_TexGenQ(int _iTxt, int _Mode, fp32* _pParams)
{
	Attrib_TexGenComp(_iTxt, 3, _Mode, _pParams, "Attrib_TexGenQ");
}

// Sends the top entry only when something is marked, and notes in the entry's own mask which
// categories were sent from this stack level. The pending mask is not cleared in this method.
void CRC_Core::Attrib_Update()
{
	if (!m_AttribChanged)
		return;
	m_lAttribStackChanged[m_iAttribStack] |= m_AttribChanged;
	Internal_SetAttrib(&AttribTop());
}

// ---------------------------------------------------------------------------------
// Global state
// ---------------------------------------------------------------------------------
void CRC_Core::Attrib_GlobalUpdate()
{
}

void CRC_Core::Attrib_GlobalEnable(int _Flags)
{
	m_GlobalFlags |= uint32(_Flags);
	Attrib_GlobalUpdate();
}

void CRC_Core::Attrib_GlobalDisable(int _Flags)
{
	m_GlobalFlags &= ~uint32(_Flags);
	Attrib_GlobalUpdate();
}

void CRC_Core::Attrib_GlobalSwitch(int _Flags)
{
	m_GlobalFlags ^= uint32(_Flags);
	Attrib_GlobalUpdate();
}

// Stores one integer setting and calls Attrib_GlobalUpdate only when the filter or the wire flag
// really changes. The FLAG5 variable is a core flag and changes without that call; unknown
// variables are ignored.
void CRC_Core::Attrib_GlobalSetVar(int _Var, int _Value)
{
	switch (_Var)
	{
	case CRC_GLOBALVAR_FILTER:
		if (m_TextureFilter != _Value)
		{
			m_TextureFilter = _Value;
			Attrib_GlobalUpdate();
		}
		break;
	case CRC_GLOBALVAR_WIRE:
	{
		const uint32 Old = m_GlobalFlags;
		if (_Value)
			m_GlobalFlags |= R_FLG_WIRE;
		else
			m_GlobalFlags &= ~uint32(R_FLG_WIRE);
		if (m_GlobalFlags != Old)
			Attrib_GlobalUpdate();
		break;
	}
	case CRC_GLOBALVAR_FLAG5:
		if (_Value)
			m_CoreFlags |= CRC_COREFLAGS_GLOBALVAR5;
		else
			m_CoreFlags &= ~uint32(CRC_COREFLAGS_GLOBALVAR5);
		break;
	default:
		break;
	}
}

// Copies _n floats, answering whether any of them changed.
static bool SetFloats(fp32* _pDest, const fp32* _pSrc, int _n)
{
	// Values are compared as floats, so a NaN counts as changed on every call because it never
	// equals itself.
	bool bChanged = false;
	for (int i = 0; i < _n; i++)
		if (_pDest[i] != _pSrc[i])
		{
			_pDest[i] = _pSrc[i];
			bChanged = true;
		}
	return bChanged;
}

void CRC_Core::Attrib_GlobalSetVarfv(int _Var, const fp32* _pValues)
{
	bool bChanged = false;
	switch (_Var)
	{
	case CRC_GLOBALVAR_FLOAT1: bChanged = SetFloats(m_GlobalVar1, _pValues, 4); break;
	case CRC_GLOBALVAR_FLOAT2: bChanged = SetFloats(m_GlobalVar2, _pValues, 4); break;
	case CRC_GLOBALVAR_FLOAT3: bChanged = SetFloats(&m_GlobalVar3, _pValues, 1); break;
	default: break;
	}
	if (bChanged)
		Attrib_GlobalUpdate();
}

// The on values differ: the wire variable answers 1 but FLAG5 answers -1, so test for non-zero
// instead of comparing with 1. Unknown variables answer 0.
int CRC_Core::Attrib_GlobalGetVar(int _Var)
{
	switch (_Var)
	{
	case CRC_GLOBALVAR_FILTER: return m_TextureFilter;
	case CRC_GLOBALVAR_WIRE: return (m_GlobalFlags & R_FLG_WIRE) ? 1 : 0;
	case CRC_GLOBALVAR_FLAG5: return (m_CoreFlags & CRC_COREFLAGS_GLOBALVAR5) ? -1 : 0;
	case CRC_GLOBALVAR_LEVEL: return m_GlobalVar10;
	default: return 0;
	}
}

int CRC_Core::Attrib_GlobalGetVarfv(int, fp32*)
{
	ThrowError("Attrib_GlobalGetVarf", "Not implemented.");
}

// ---------------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------------
void CRC_Core::MarkMatrixSet(int _Mode)
{
	// Two masks record the change for different readers. The entry's own mask tells Matrix_Pop
	// what to send again, while m_MatrixChanged tells Matrix_Update what is pending now. The
	// model-space clip planes are marked stale for every mode, even though only the model matrix
	// enters into them.
	CRC_MatrixState& S = MatrixTop();
	S.m_ChangedMask |= uint8(1 << _Mode);
	m_MatrixChanged |= 1u << _Mode;
	if (_Mode >= CRC_MATRIX_TEXTURE0)
		m_AttribChanged |= CRC_ATTRCHG_TEXTUREMATRIX;
	m_bClipOutOfDate = true;
}

// The mode is a single value outside the stack, so Matrix_Push and Matrix_Pop do not save or
// restore it. The range check here lets the other matrix methods index with it unchecked.
void CRC_Core::Matrix_SetMode(int _Mode)
{
	if (_Mode < 0 || _Mode >= CRC_MATRIX_NUM)
		ThrowError("Matrix_SetMode", CStr("Invalid matrix mode (%d)", _Mode).Str());
	m_iMatrixMode = _Mode;
}

// Copies all matrices, the identity mask and the palette reference, not just the current mode. The
// copy starts with an empty change mask, so at the pop that mask names just what was set above
// this point.
void CRC_Core::Matrix_Push()
{
	if (m_iMatrixStack >= m_lMatrixStack.Len() - 1)
		ThrowError("Matrix_Push", "Matrix stack overflow.");
	m_lMatrixStack[m_iMatrixStack + 1] = m_lMatrixStack[m_iMatrixStack];
	m_iMatrixStack++;
	m_lMatrixStack[m_iMatrixStack].m_ChangedMask = 0;
}

void CRC_Core::Matrix_Pop()
{
	if (m_iMatrixStack < 1)
		ThrowError("Matrix_Pop", "Matrix stack underflow.");
	// What the popped entry changed must be sent again from the entry below.
	m_MatrixChanged |= MatrixTop().m_ChangedMask;
	// 0x3c covers bits 2 to 5. The test looks at everything pending, not only at what this pop
	// added.
	if (m_MatrixChanged & 0x3c)
		m_AttribChanged |= CRC_ATTRCHG_TEXTUREMATRIX;
	if (m_MatrixChanged & (1u << CRC_MATRIX_PALETTEBIT))
		m_AttribChanged |= CRC_ATTRCHG_MATRIXPALETTE;
	m_iMatrixStack--;
	m_bClipOutOfDate = true;
}

// A matrix already known to be identity costs nothing here and marks no change. The mask knows
// only matrices made by Unit: one that Matrix_Set stored with identity values is rewritten and
// marked.
void CRC_Core::Matrix_SetUnit()
{
	CRC_MatrixState& S = MatrixTop();
	const uint8 Bit = uint8(1 << m_iMatrixMode);
	if (S.m_IdentityMask & Bit)
		return;
	S.m_lMatrices[m_iMatrixMode].Unit();
	S.m_IdentityMask |= Bit;
	MarkMatrixSet(m_iMatrixMode);
}

// The identity bit is cleared without looking at the values; left set, it would make Matrix_Update
// send a null pointer in place of this texture matrix.
void CRC_Core::Matrix_Set(const CMat4Dfp32& _Matrix)
{
	CRC_MatrixState& S = MatrixTop();
	S.m_lMatrices[m_iMatrixMode] = _Matrix;
	S.m_IdentityMask &= uint8(~(1 << m_iMatrixMode));
	MarkMatrixSet(m_iMatrixMode);
}

void CRC_Core::Matrix_Get(CMat4Dfp32& _Matrix)
{
	_Matrix = MatrixTop().m_lMatrices[m_iMatrixMode];
}

void CRC_Core::Matrix_Multiply(const CMat4Dfp32& _Matrix)
{
	// The product goes into a local first, because the current matrix is an operand, and then
	// through Matrix_Set, which keeps the identity mask and the change masks right.
	CMat4Dfp32 M;
	_Matrix.Multiply(MatrixTop().m_lMatrices[m_iMatrixMode], M);
	Matrix_Set(M);
}

void CRC_Core::Matrix_MultiplyInverse(const CMat4Dfp32& _Matrix)
{
	CMat4Dfp32 Inv, M;
	_Matrix.InverseOrthogonal(Inv);
	Inv.Multiply(MatrixTop().m_lMatrices[m_iMatrixMode], M);
	Matrix_Set(M);
}

// Needs a Matrix_Pop to match. The pop takes back changes made in any mode since the push, not
// only this product.
void CRC_Core::Matrix_PushMultiply(const CMat4Dfp32& _Matrix)
{
	Matrix_Push();
	Matrix_Multiply(_Matrix);
}

void CRC_Core::Matrix_PushMultiplyInverse(const CMat4Dfp32& _Matrix)
{
	Matrix_Push();
	Matrix_MultiplyInverse(_Matrix);
}

// Stores just the address, so the matrices must stay alive while a stack entry refers to them.
// Handing in the same address and count again is taken as no change, even if the matrices behind
// it were rewritten.
void CRC_Core::Matrix_SetPalette(const CMat4Dfp32* _pMatrices, int _nMatrices)
{
	CRC_MatrixState& S = MatrixTop();
	if (S.m_pMatrixPalette == _pMatrices && S.m_nMatrixPalette == uint16(_nMatrices))
		return;
	S.m_pMatrixPalette = _pMatrices;
	S.m_nMatrixPalette = uint16(_nMatrices);
	S.m_ChangedMask |= uint8(1 << CRC_MATRIX_PALETTEBIT);
	m_MatrixChanged |= 1u << CRC_MATRIX_PALETTEBIT;
	m_AttribChanged |= CRC_ATTRCHG_MATRIXPALETTE;
	m_bClipOutOfDate = true;
}

void CRC_Core::Matrix_Update()
{
	CRC_MatrixState& S = MatrixTop();
	// Texture matrices go out first, each only when its bit is pending, with a null pointer
	// standing for identity. Bits that belong neither to a texture mode nor to the model matrix
	// stay set.
	for (int Mode = CRC_MATRIX_TEXTURE0; Mode < CRC_MATRIX_NUM; Mode++)
	{
		const uint32 Bit = 1u << Mode;
		if (!(m_MatrixChanged & Bit))
			continue;
		Internal_SetMatrix(Mode, (S.m_IdentityMask & Bit) ? nullptr : &S.m_lMatrices[Mode]);
		m_MatrixChanged &= ~Bit;
	}
	if (m_MatrixChanged & 1)
	{
		const CMat4Dfp32& Model = S.m_lMatrices[CRC_MATRIX_MODEL];
		// The inverse, the eye position and the mirror flag are worked out here only while a clip
		// entry is pushed. Otherwise Clip_Update derives them itself when it is called.
		if (m_iClipStack)
		{
			Model.InverseOrthogonal(m_ModelInverse);
			// Row 3 of a matrix holds its translation, so row 3 of the inverse is where the origin
			// lands in model space. A negative determinant means that the model matrix flips
			// handedness.
			m_Eye = m_ModelInverse.GetRow(3);
			m_bMirrored = Model.Determinant3x3() < 0.0f;
		}
		// The model transform is always sent as a matrix, also when it is the identity.
		Internal_SetMatrix(CRC_MATRIX_MODEL, &Model);
		m_MatrixChanged &= ~1u;
	}
}

// ---------------------------------------------------------------------------------
// Clip planes
// ---------------------------------------------------------------------------------
void CRC_Core::Clip_Push()
{
	if (m_iClipStack >= m_lClipStack.Len() - 1)
		ThrowError("Clip_Push", "Clip stack overflow.");
	// The copied planes equal those below, so the model-space set is not marked stale. Clip_Pop
	// has to mark it, because the uncovered entry may hold other planes.
	m_iClipStack++;
	m_lClipStack[m_iClipStack] = m_lClipStack[m_iClipStack - 1];
}

void CRC_Core::Clip_Pop()
{
	if (m_iClipStack < 1)
		ThrowError("Clip_Pop", "Clip stack underflow.");
	m_iClipStack--;
	m_bClipOutOfDate = true;
}

void CRC_Core::Clip_Clear()
{
	m_lClipStack[m_iClipStack].m_nPlanes = 0;
	m_bClipOutOfDate = true;
}

void CRC_Core::Clip_AddPlane(const CPlane3Dfp32& _Plane, const CMat4Dfp32* _pTransform, bool _bKeepSign)
{
	CRC_ClipStackEntry& E = m_lClipStack[m_iClipStack];
	if (E.m_nPlanes >= CRC_MAXCLIPPLANES)
		ThrowError("Clip_AddPlane", "Plane limit exceeded.");
	// The argument is left untouched: a local copy is transformed first and then, unless the
	// caller keeps the sign, turned to face the other way. Clip_Update later takes the stored
	// plane into model space.
	CPlane3Dfp32 P = _Plane;
	if (_pTransform)
		P.Transform(*_pTransform);
	if (!_bKeepSign)
		P.Inverse();
	E.m_Planes[E.m_nPlanes++] = P;
	// The model-space copy must take the new plane in before the next clipped draw.
	m_bClipOutOfDate = true;
}

void CRC_Core::Clip_AddVolume(const CRC_ClipVolume&, const CMat4Dfp32*)
{
	ThrowError("Clip_AddVolume", "Not implemented.");
}

// Brings the planes of the top clip entry into model space with the inverse of the model matrix,
// so that vertices can be tested without transforming them. The result is cached: ten draws under
// the same matrix and planes compute it once, and any matrix or plane change raises the stale flag
// again.
void CRC_Core::Clip_Update()
{
	if (!m_bClipOutOfDate)
		return;
	const CMat4Dfp32& Model = MatrixTop().m_lMatrices[CRC_MATRIX_MODEL];
	Model.InverseOrthogonal(m_ModelInverse);
	m_Eye = m_ModelInverse.GetRow(3);
	m_bMirrored = Model.Determinant3x3() < 0.0f;
	const CRC_ClipStackEntry& E = m_lClipStack[m_iClipStack];
	m_ClipModelSpace.m_nPlanes = E.m_nPlanes;
	for (int i = 0; i < E.m_nPlanes; i++)
	{
		m_ClipModelSpace.m_Planes[i] = E.m_Planes[i];
		m_ClipModelSpace.m_Planes[i].Transform(m_ModelInverse);
	}
	m_bClipOutOfDate = false;
}

// ---------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------
void CRC_Core::Geometry_VertexArray(const CVec3Dfp32* _pV, int _nVertices, int _bAllUsed)
{
	// The geometry keeps its vertex count in 16 bits (as many vertices as 16-bit
	// indices can name): a larger count is refused rather than cut to its low bits,
	// which would leave most of the array undrawn.
	if (_nVertices < 0 || _nVertices > 0xFFFF)
		ThrowError("Geometry_VertexArray",
			CStr("%d vertices do not fit the geometry's 16-bit vertex count (at most 65535); draw the array in parts.",
				_nVertices).Str());
	// Like the other array setters, this keeps only the address. The array must live until the
	// draw has run or until Geometry_Clear drops it; const is cast away because the geometry's
	// members are not const.
	m_Geom.m_pV = const_cast<CVec3Dfp32*>(_pV);
	m_Geom.m_nV = uint16(_nVertices);
	m_bGeomAllUsed = _bAllUsed;
}

void CRC_Core::Geometry_NormalArray(const CVec3Dfp32* _pN)
{
	m_Geom.m_pN = const_cast<CVec3Dfp32*>(_pN);
}

void CRC_Core::Geometry_TVertexArray(const CVec4Dfp32* _pTV, int _iTxt)
{
	CheckUnit(_iTxt, "Geometry_TVertexArray");
	// The overloads for 4, 3 and 2 components all store a plain float pointer, so the component
	// count beside it is the sole record of how far apart the coordinates lie.
	m_Geom.m_pTV[_iTxt] = const_cast<fp32*>(reinterpret_cast<const fp32*>(_pTV));
	m_Geom.m_nTVComp[_iTxt] = 4;
}

void CRC_Core::Geometry_TVertexArray(const CVec3Dfp32* _pTV, int _iTxt)
{
	CheckUnit(_iTxt, "Geometry_TVertexArray");
	m_Geom.m_pTV[_iTxt] = const_cast<fp32*>(reinterpret_cast<const fp32*>(_pTV));
	m_Geom.m_nTVComp[_iTxt] = 3;
}

void CRC_Core::Geometry_TVertexArray(const CVec2Dfp32* _pTV, int _iTxt)
{
	CheckUnit(_iTxt, "Geometry_TVertexArray");
	m_Geom.m_pTV[_iTxt] = const_cast<fp32*>(reinterpret_cast<const fp32*>(_pTV));
	m_Geom.m_nTVComp[_iTxt] = 2;
}

void CRC_Core::Geometry_TVertexArray(const fp32* _pTV, int _iTxt, int _nComp)
{
	CheckUnit(_iTxt, "Geometry_TVertexArray");
	// The component count is kept in 8 bits and sets the array's stride.
	if (_nComp < 0 || _nComp > 0xFF)
		ThrowError("Geometry_TVertexArray",
			CStr("%d components per vertex do not fit the geometry's 8-bit count (at most 255).", _nComp).Str());
	m_Geom.m_pTV[_iTxt] = const_cast<fp32*>(_pTV);
	m_Geom.m_nTVComp[_iTxt] = uint8(_nComp);
}

void CRC_Core::Geometry_ColorArray(const CPixel32* _pCol)
{
	m_Geom.m_pCol = const_cast<CPixel32*>(_pCol);
}

void CRC_Core::Geometry_SpecularArray(const CPixel32* _pSpec)
{
	m_Geom.m_pSpec = const_cast<CPixel32*>(_pSpec);
}

void CRC_Core::Geometry_FogArray(const fp32* _pFog)
{
	m_Geom.m_pFog = const_cast<fp32*>(_pFog);
}

void CRC_Core::Geometry_MatrixIndexArray(const uint32* _pMI)
{
	m_Geom.m_pMI = const_cast<uint32*>(_pMI);
}

void CRC_Core::Geometry_MatrixWeightArray(const fp32* _pMW, int _nComp)
{
	// The weight count is kept in 16 bits and sets the array's stride.
	if (_nComp < 0 || _nComp > 0xFFFF)
		ThrowError("Geometry_MatrixWeightArray",
			CStr("%d weights per vertex do not fit the geometry's 16-bit count (at most 65535).", _nComp).Str());
	m_Geom.m_pMW = const_cast<fp32*>(_pMW);
	m_Geom.m_nMWComp = uint16(_nComp);
}

void CRC_Core::Geometry_Color(CPixel32 _Color)
{
	m_Geom.m_Color = _Color;
}

// Selects a buffer by its ID and leaves the array pointers in m_Geom alone. The overload below
// does the reverse: it takes over a whole geometry and sets the ID to 0, so that an earlier ID
// does not linger.
void CRC_Core::Geometry_VertexBuffer(int _VBID, int _bAllUsed)
{
	m_VBID = _VBID;
	m_bGeomAllUsed = _bAllUsed;
}

void CRC_Core::Geometry_VertexBuffer(const CRC_VertexBuffer& _VB, int _bAllUsed)
{
	m_Geom = _VB;
	m_VBID = 0;
	m_bGeomAllUsed = _bAllUsed;
}

// Forgets the arrays and the buffer ID together. Code that points the geometry at arrays on its
// own stack has to call this before they go out of scope, as PreEndScene does.
void CRC_Core::Geometry_Clear()
{
	m_Geom.Clear();
	m_VBID = 0;
}

void CRC_Core::Geometry_PrecacheBegin()
{
}

void CRC_Core::Geometry_PrecacheEnd()
{
}

void CRC_Core::Geometry_Precache(int)
{
}

void CRC_Core::Geometry_ClearPrecached()
{
	// Only the precached bit goes; the other bits of m_Fresh keep their meaning.
	for (int i = 0; i < m_lVBIDInfo.Len(); i++)
		m_lVBIDInfo[i].m_Fresh &= uint16(~CRC_VBIDINFO_PRECACHED);
}

// The ID indexes the table directly, so it must lie within the length that Create took from the
// vertex-buffer context.
void CRC_Core::Geometry_SetIDPrecached(int _VBID)
{
	m_lVBIDInfo[_VBID].m_Fresh |= CRC_VBIDINFO_PRECACHED;
}

void* CRC_Core::Geometry_GetCollectFunction(int)
{
	ThrowError("Geometry_GetCollectFunction", "Not implemented.");
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------
void CRC_Core::Render_IndexedTriangleStrip(uint16*, int)
{
	ConsoleWrite("(CRC_Core::Render_IndexedTriangleStrip) This function is currently a no-op.");
}

void CRC_Core::Render_IndexedWires(uint16*, int)
{
	ConsoleWrite("(CRC_Core::Render_IndexedWires) This function is currently a no-op.");
}

void CRC_Core::Render_IndexedPolygon(uint16*, int)
{
	ConsoleWrite("(CRC_Core::Render_IndexedPolygon) This function is currently a no-op.");
}

void CRC_Core::Render_VertexBuffer(int, int)
{
}

void CRC_Core::Render_Wire(const CVec3Dfp32&, const CVec3Dfp32&, CPixel32)
{
}

void CRC_Core::OcclusionQuery_Begin(int)
{
}

void CRC_Core::OcclusionQuery_End()
{
}

int CRC_Core::OcclusionQuery_GetVisiblePixelCount(int)
{
	return 0;
}

// Draws an invisible rectangle at the given depth inside a query and returns the pixel count. A
// context whose capability flags lack occlusion queries throws before any state is touched.
int CRC_Core::OcclusionQuery_Rect(int _QueryID, CRct _Rect, fp32 _Depth)
{
	if (!(Caps_Flags() & CRC_CAPS_FLAGS_OCCLUSIONQUERY))
		ThrowError("OcclusionQuery_Rect", "Invalid operation.");

	// With an identity model matrix the corners below count as view-space positions. The matrix
	// mode and this model matrix are not put back at the end, unlike the attributes, so a caller
	// who needs its own must push before and set the mode again after.
	Matrix_SetMode(CRC_MATRIX_MODEL);
	Matrix_SetUnit();
	Attrib_Push();
	{
		// The attributes come back and the geometry forgets the corners below (they live
		// on this stack) at the end of this block, before the count is asked for, and
		// also when the back end's draw throws.
		TScopeExit Restore([this] {
			m_Geom.m_pV = nullptr;
			m_Geom.m_nV = 0;
			Attrib_Pop();
		});
		CRC_Attributes Default;
		Default.SetDefault();
		Internal_SetAttrib(&Default);
		Attrib_Enable(CRC_FLAGS_ZCOMPARE);
		Attrib_RasterMode(CRC_RASTERMODE_ALPHABLEND);
		// Nothing is written: only the pixels passing the depth test are counted.
		Attrib_Disable(CRC_FLAGS_ZWRITE | CRC_FLAGS_ALPHAWRITE | CRC_FLAGS_CULL | CRC_FLAGS_COLORWRITE);

		// The rectangle's corners moved out to the depth, in view space.
		CRC_Viewport* pVP = Viewport_Get();
		// With an X scale of 640 and a depth of 100, gx is 100 / 320 = 0.3125, so x = 320 lands at
		// 100, as far sideways as it is deep. Scaling by the depth keeps the rectangle at the same
		// screen position however far away it is drawn.
		const fp32 gx = _Depth / (pVP->GetXScale() * 0.5f);
		const fp32 gy = _Depth / (pVP->GetYScale() * 0.5f);
		CVec3Dfp32 lV[4] = {CVec3Dfp32(fp32(_Rect.x0) * gx, fp32(_Rect.y0) * gy, _Depth),
			CVec3Dfp32(fp32(_Rect.x1) * gx, fp32(_Rect.y0) * gy, _Depth),
			CVec3Dfp32(fp32(_Rect.x1) * gx, fp32(_Rect.y1) * gy, _Depth),
			CVec3Dfp32(fp32(_Rect.x0) * gx, fp32(_Rect.y1) * gy, _Depth)};
		// Two triangles that share the edge from corner 0 to corner 2 cover the rectangle.
		static uint16 s_lIndices[6] = {0, 1, 2, 0, 2, 3};

		// Whatever geometry the caller had set is dropped here and not restored; it must be set
		// again before the next draw.
		Geometry_Clear();
		Geometry_Color(CPixel32(0u));
		Geometry_VertexArray(lV, 4, 1);
		// Only the one draw stands between begin and end, so no other pixels enter the count.
		OcclusionQuery_Begin(_QueryID);
		Render_IndexedTriangles(s_lIndices, 2);
		Geometry_VertexArray(nullptr, 0, 0);
		OcclusionQuery_End();
	}
	return OcclusionQuery_GetVisiblePixelCount(_QueryID);
}

// The answer is false every time and the output array is not written, so callers must not read it.
bool CRC_Core::ReadDepthPixels(int, int, int, int, fp32*)
{
	return false;
}

// ---------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------
void CRC_Core::Con_EnableFlags(const CScriptArgs& _Args, NumStrValue&)
{
	m_GlobalFlags |= uint32(_Args.GetInt(0));
	Attrib_GlobalUpdate();
}

void CRC_Core::Con_DisableFlags(const CScriptArgs& _Args, NumStrValue&)
{
	m_GlobalFlags &= ~uint32(_Args.GetInt(0));
	Attrib_GlobalUpdate();
}

// An unchanged value returns early, so that repeating the command does not clear the held bit of
// every texture. After a real change all textures are marked, whatever their picmip.
void CRC_Core::Con_Filter(const CScriptArgs& _Args, NumStrValue&)
{
	const int Filter = _Args.GetInt(0);
	if (Filter == m_TextureFilter)
		return;
	m_TextureFilter = Filter;
	Attrib_GlobalUpdate();
	Texture_MakeAllDirty(-1);
}

// One line with the image-format name of every set bit 0-29 of a mask.
static void EchoFormats(const char* _pTitle, uint32 _Mask)
{
	ConsoleWrite(_pTitle);
	// The format passed to GetFormatName is the bit itself, not its index: a mask of 5 prints the
	// names of formats 1 and 4. An empty mask prints just the title.
	for (int i = 0; i < 30; i++)
		if (_Mask & (1u << i))
			ConsoleWrite(CImage::GetFormatName(int(1u << i)));
}

void CRC_Core::Con_EchoZFormats(const CScriptArgs&, NumStrValue&)
{
	EchoFormats("Z-Buffer formats:", m_Caps_ZFormats);
}

void CRC_Core::Con_EchoDisplayFormats(const CScriptArgs&, NumStrValue&)
{
	EchoFormats("Display formats:", m_Caps_DisplayFormats);
}

void CRC_Core::Con_EchoTextureFormats(const CScriptArgs&, NumStrValue&)
{
	EchoFormats("Texture formats:", m_Caps_TextureFormats);
}

// Sets only a flag; the ramps appear from the next PreEndScene on and stay until the command is
// given 0.
void CRC_Core::Con_ShowGamma(const CScriptArgs& _Args, NumStrValue&)
{
	if (_Args.GetInt(0) != 0)
		m_CoreFlags |= CRC_COREFLAGS_SHOWGAMMA;
	else
		m_CoreFlags &= ~uint32(CRC_COREFLAGS_SHOWGAMMA);
}
