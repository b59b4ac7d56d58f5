// Surfaces: the engine's materials. A surface (CXW_Surface) is a named material with
// flags, option and requirement bits, animation sequences and optional user keys, and
// a link to the next version of the same material: the chain of versions from which
// GetSurface picks the one that fits the renderer. A sequence (CXW_SurfaceSequence) is
// an ordered list of key frames with a repeat range; a key frame (CXW_SurfaceKeyFrame)
// holds its duration, physical properties, user values, a medium and its ordered
// texture layers (CXW_SurfaceLayer); a layer carries its vertex-buffer operations
// (CXW_LayerOperation).
//
// Ownership: a surface owns its sequences and a sequence its key frames through TPtr;
// a key frame holds its layers by value, a layer its operations by value. The next
// version is shared through TPtr. Duplicate makes deep copies that share nothing.
//
// Evaluation (GetFrame) returns a stored key frame whenever no blend is needed and the
// caller's scratch key frame filled with a blend otherwise; it writes the two
// evaluation times into the key frame it returns. Everything here runs on the caller's
// thread and takes no lock.
#ifndef XRSURF_H
#define XRSURF_H

#include "MDA_KeyContainer.h"
#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"
#include "Raster/MRC_Attributes.h"
#include "XRMediumDesc.h"

#include <memory>

class CXW_Surface;
class CXW_SurfaceSequence;
class CXW_SurfaceKeyFrame;
class CCFile;
class CTextureContext;

// Surface flag bits ("FLAGS" of a surface). Bits 13, 14, 15, 21, 22 and 25 have no
// script name: they are derived by the writer, the preparation and the optimizer.
enum
{
	XW_SURFFLAGS_LIGHTING = 1 << 0,
	XW_SURFFLAGS_TRANSPARENT = 1 << 1,
	XW_SURFFLAGS_INVISIBLE = 1 << 2,
	XW_SURFFLAGS_REFLECTION = 1 << 3,
	XW_SURFFLAGS_DELETE = 1 << 4,
	XW_SURFFLAGS_NEEDDIFFUSE = 1 << 5,
	XW_SURFFLAGS_NEEDSPECULAR = 1 << 6,
	XW_SURFFLAGS_NEEDNORMALS = 1 << 7,
	XW_SURFFLAGS_NOCULL = 1 << 8,
	XW_SURFFLAGS_SKY = 1 << 9,
	XW_SURFFLAGS_NODYNAMICLIGHT = 1 << 10,
	XW_SURFFLAGS_NOWALLMARK = 1 << 11,
	XW_SURFFLAGS_NOLIGHTMAP = 1 << 12,
	XW_SURFFLAGS_HASNEXTVERSION = 1 << 13,  // set by Write when a next version exists
	XW_SURFFLAGS_HASUSERKEYS = 1 << 14,     // set by Write when user keys exist
	XW_SURFFLAGS_POLYGONOFFSET = 1 << 15,   // set by Init: a key frame has a polygon offset
	XW_SURFFLAGS_NEEDREFLECTIONMAP = 1 << 16,
	XW_SURFFLAGS_NEEDREFRACTIONMAP = 1 << 17,
	XW_SURFFLAGS_NOFOG = 1 << 18,
	XW_SURFFLAGS_SUBDIVISION = 1 << 19,
	XW_SURFFLAGS_NEEDTANGENTS = 1 << 20,
	XW_SURFFLAGS_HASBUMP = 1 << 21,         // set by Init: a layer has the "bump" flag
	XW_SURFFLAGS_GENERATED = 1 << 22,       // a generated version
	XW_SURFFLAGS_KEEPALLVERSIONS = 1 << 23,
	XW_SURFFLAGS_OPTIMIZED = 1 << 25,       // the surface carries an optimized record
};

// Option bits ("OPTIONS"): the renderer asks for a combination, GetSurface finds it.
enum
{
	XW_SURFOPTION_SIMPLE0 = 1 << 0,
	XW_SURFOPTION_SIMPLE1 = 1 << 1,
	XW_SURFOPTION_SIMPLE2 = 1 << 2,
	XW_SURFOPTION_SIMPLE3 = 1 << 3,
	XW_SURFOPTION_HQ0 = 1 << 4,
	XW_SURFOPTION_HQ1 = 1 << 5,
	XW_SURFOPTION_HQ2 = 1 << 6,
	XW_SURFOPTION_HQ3 = 1 << 7,
	XW_SURFOPTION_DISTANCEMASK = 0xff, // the bits GetSurface counts toward the distance
};

// Requirement bits ("REQUIREMENTS"): a version is usable only when the renderer has
// every one of them. Bits 3 to 7, 9 and 10 have no script name.
enum
{
	XW_SURFREQ_DUALTEX = 1 << 0,
	XW_SURFREQ_TRIPPLETEX = 1 << 1,
	XW_SURFREQ_QUADTEX = 1 << 2,
	XW_SURFREQ_MULTITEX_BIT3 = 1 << 3,
	XW_SURFREQ_CUBEMAP = 1 << 4,           // the cube-map reflection operator
	XW_SURFREQ_NV20 = 1 << 5,              // the NV20 operators; never fogged in one pass
	XW_SURFREQ_GENMULTITEX0 = 1 << 6,      // a generated multi-texture version sets 6 and 7
	XW_SURFREQ_GENMULTITEX1 = 1 << 7,
	XW_SURFREQ_GAMECUBE = 1 << 8,
	XW_SURFREQ_MULTITEXOPERATOR = 1 << 9,  // the multitexturing operator
	XW_SURFREQ_UNKNOWNOPERATOR = 1 << 10,  // a layer names an operator nobody knows
	XW_SURFREQ_PS2 = 1 << 11,
};

// Layer flag bits ("FLAGS" of a layer). Bits 6 and 22 have no script name.
enum
{
	XW_LAYERFLAGS_MAPPINGSCALE = 1 << 0,
	XW_LAYERFLAGS_LIGHTING = 1 << 1,
	XW_LAYERFLAGS_DETAIL = 1 << 2,
	XW_LAYERFLAGS_NOZWRITE = 1 << 3,
	XW_LAYERFLAGS_ALPHACOMPARE = 1 << 4,
	XW_LAYERFLAGS_OMNI = 1 << 5,
	XW_LAYERFLAGS_DIRALPHA = 1 << 7,
	XW_LAYERFLAGS_SPECULAR = 1 << 8,
	XW_LAYERFLAGS_POW2 = 1 << 9,
	XW_LAYERFLAGS_POW4 = 1 << 10,
	XW_LAYERFLAGS_POW8 = 1 << 11,
	XW_LAYERFLAGS_POW16 = 1 << 12,
	XW_LAYERFLAGS_TRANSPARENT = 1 << 13,
	XW_LAYERFLAGS_GROUP = 1 << 14,
	XW_LAYERFLAGS_INVISIBLE = 1 << 15,
	XW_LAYERFLAGS_NOFOG = 1 << 16,
	XW_LAYERFLAGS_FORCEFOGBLACK = 1 << 17,
	XW_LAYERFLAGS_FORCEFOGCOLOR = 1 << 18,
	XW_LAYERFLAGS_FORCEFOGALPHA = 1 << 19,
	XW_LAYERFLAGS_BUMP = 1 << 20,
	XW_LAYERFLAGS_MAPPINGREFERENCE = 1 << 21,
	XW_LAYERFLAGS_MULTITEXSECOND = 1 << 22, // the second layer of a generated multi-texture version
	XW_LAYERFLAGS_NOCOLORWRITE = 1 << 23,
	XW_LAYERFLAGS_NOALPHAWRITE = 1 << 24,
};

// Texture-coordinate generation of a layer ("MAPPING"); 1, 4 and 5 have no name.
enum
{
	XW_LAYERMAPPING_TEXCOORD = 0,
	XW_LAYERMAPPING_ENV = 2,
	XW_LAYERMAPPING_WARP = 3,
	XW_LAYERMAPPING_ENV2 = 6,
	XW_LAYERMAPPING_PROJ = 7,
};

// Texture environments ("TEXENV").
enum
{
	XW_LAYERTEXENV_MUL = 0,
	XW_LAYERTEXENV_BLEND = 1,
	XW_LAYERTEXENV_DECAL = 2,
	XW_LAYERTEXENV_ADD = 3,
	XW_LAYERTEXENV_SUB = 4,
};

// Vertex components an operation works on.
enum
{
	XW_LAYEROPCOMP_X = 1 << 0,
	XW_LAYEROPCOMP_Y = 1 << 1,
	XW_LAYEROPCOMP_Z = 1 << 2,
	XW_LAYEROPCOMP_NX = 1 << 3,
	XW_LAYEROPCOMP_NY = 1 << 4,
	XW_LAYEROPCOMP_NZ = 1 << 5,
	XW_LAYEROPCOMP_U = 1 << 6,
	XW_LAYEROPCOMP_V = 1 << 7,
	XW_LAYEROPCOMP_W = 1 << 8,
	XW_LAYEROPCOMP_B = 1 << 9,
	XW_LAYEROPCOMP_G = 1 << 10,
	XW_LAYEROPCOMP_R = 1 << 11,
	XW_LAYEROPCOMP_A = 1 << 12,
	XW_LAYEROPCOMP_ATTRIB = 1 << 13,
};

// Placeholder texture IDs the renderer fills per frame. Every ID from
// XW_SURFTEX_SPECIALBASE up is special; real texture IDs lie below it.
enum
{
	XW_SURFTEX_SPECIALBASE = 0x1000000,
	XW_SURFTEX_REFLECTIONMAP = 0x1000000,
	XW_SURFTEX_REFRACTIONMAP = 0x1000001,
	XW_SURFTEX_LIGHTMAP = 0x1000002,
	XW_SURFTEX_TEXTUREMAP0 = 0x1000010, // to XW_SURFTEX_TEXTUREMAP0 + 3
};

enum
{
	XW_LAYER_MAXTEXTURENAME = 23,  // characters of a layer's texture name
	XW_LAYEROP_MAXNAME = 15,       // characters of an operator name
	XW_LAYEROP_MAXPARAMS = 256,    // parameters of one operation
};

// Surfaces one list can hold: the surface context keys names to signed 16-bit IDs.
enum
{
	XW_SURFACES_MAX = 32768,
};

// Sequences ("#") and key frames (";") one node of a surface script can give: each
// one is parsed from the rest of the node's values, so the work grows with the count
// times the node's text.
enum
{
	XW_SURFACE_MAXVARIANTS = 1024,
};

// Stored records (little-endian). The writers write the newest version of each record;
// the readers take every version listed and raise a CCException naming the fault for
// anything else, for short data and for counts the data cannot hold.
enum
{
	XW_SURFACE_VERSION = 0x0202,
	XW_SURFACESEQUENCE_VERSION = 0x0100,
	XW_SURFACEKEYFRAME_VERSION = 0x0103,
	XW_SURFACELAYER_VERSION = 0x0103,
	XW_SURFACEOPTIMIZED_SIZE = 35,  // bytes of a stored optimized record
	XW_SURFACE_MAXCHAIN = 256,      // versions a stored chain may hold
};

// The name tables, in bit or value order, each ending with a null entry. Unnamed
// positions hold the placeholders "$$$" (requirements: "$$"), so every name keeps
// its bit as CStrBase::TranslateFlags and TranslateInt read the tables.
extern const char* g_lpXW_SurfaceFlagNames[];    // 24 names, bits 0-23
extern const char* g_lpXW_SurfaceOptionNames[];  // 8 names
extern const char* g_lpXW_SurfaceReqNames[];     // 12 names, bits 0-11
extern const char* g_lpXW_LayerFlagNames[];      // 25 names, bits 0-24
extern const char* g_lpXW_RasterModeNames[];     // 13 names, CRC_RASTERMODE_*
extern const char* g_lpXW_TexEnvNames[];         // 5 names
extern const char* g_lpXW_CompareNames[];        // 9 names, CRC_COMPARE_*
extern const char* g_lpXW_MappingNames[];        // 8 names
extern const char* g_lpXW_LayerOpComponentNames[]; // 14 names

// ---------------------------------------------------------------------------------
// CXW_LayerOperation: one vertex-buffer operation of a layer. Plain value; copies
// copy the parameters.
// ---------------------------------------------------------------------------------
class CXW_LayerOperation
{
public:
	uint8 m_State;           // 0 for operations made by the parser
	uint8 m_iOperatorID;     // the surface context's operator ID, bound by Init
	uint16 m_Components;     // XW_LAYEROPCOMP_*
	char m_OperatorName[XW_LAYEROP_MAXNAME + 1];
	TThinArray<fp32> m_lParams; // at most XW_LAYEROP_MAXPARAMS

	CXW_LayerOperation();

	// Copies at most 15 characters of _pName (null gives an empty name); a longer
	// name is cut, never refused.
	void SetOperatorName(const char* _pName);

	// ----- script form (XRSurf_Parse.cpp) -----
	// Replaces this operation by the one an "OPERATOR" text describes: the operator
	// name, then components joined by "_" or "+" (names of the component table or
	// numbers), then parameters, each separated by blanks or commas, as in
	// "Offset u+v,0.5,0.25". State and operator ID become 0. More than 256 parameters
	// raise "Too many parameters." from "ParseKey". Safe on any text.
	void ParseKey(const CStr& _Text);

	// The stored operation: state, operator ID, components, the 16-byte name (its last
	// byte is forced to 0 on reading), parameter count and parameters. More than 256
	// parameters raise "Too many parameters.".
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// CXW_SurfaceLayer: one texture layer of a key frame. Plain value; copies copy every
// field and the operations element by element.
// ---------------------------------------------------------------------------------
class CXW_SurfaceLayer
{
public:
	char m_TextureName[XW_LAYER_MAXTEXTURENAME + 1];
	uint32 m_Flags;          // XW_LAYERFLAGS_*
	uint8 m_Mapping;         // XW_LAYERMAPPING_*
	uint8 m_RasterMode;      // CRC_RASTERMODE_*
	CPixel32 m_Color;        // 0xAARRGGBB
	uint8 m_TexCoordSet;
	uint8 m_GroupLength;     // computed by Init
	uint8 m_TexEnv;          // XW_LAYERTEXENV_*
	uint8 m_ZFunc;           // CRC_COMPARE_*
	uint8 m_AlphaFunc;       // CRC_COMPARE_*
	uint8 m_AlphaRef;
	int32 m_TextureID;       // global texture ID, or a special ID from 0x1000000 up
	TThinArray<CXW_LayerOperation> m_lOper;
	int32 m_nOper;           // used entries of m_lOper, never more than its length

	// White, "lessequal" depth test, "greaterequal" alpha test at 128, the rest 0.
	CXW_SurfaceLayer();

	// Copies _pName (not null) into the texture name. A name longer than 23 characters
	// is refused with CCException "Too many characters: %s (%d/%d)" from
	// "CXW_SurfaceLayer::SetTextureName"; the layer keeps its old name.
	void SetTextureName(const char* _pName);

	// The fixed ID of a placeholder name (one beginning with "$"), matched by prefix
	// ignoring case: "$REFLECTIONMAP", "$REFRACTIONMAP", "$LIGHTMAP", "$TEXTUREMAP0" to
	// "$TEXTUREMAP3". Any other name, "$" or not, gives 0.
	static int32 GetSpecialTextureID(const char* _pName);

	// Blends this layer toward _Next by _Fraction (0 this layer, 1 the next) into
	// _Dest, which must not be either of them: the states and the texture ID come from
	// this layer (the name is not written), the colour channels and the alpha
	// reference move by an 8-bit weight, the operation parameters linearly when both
	// layers have matching operations (else _Dest gets a copy of this layer's).
	void Interpolate(const CXW_SurfaceLayer& _Next, fp32 _Fraction, CXW_SurfaceLayer& _Dest) const;

	// ----- script form (XRSurf_Parse.cpp) -----
	// Applies the keys of a "TLAYER" node in order; fields without a key keep their
	// value, the operations are replaced by the ones the keys give ("OPERATOR" keys,
	// then "genenv"/"genenv2" for the env mappings, then "Scale" and "Offset" when
	// they differ from 1, 1 and 0, 0). "TEXCOORD" is clamped to 0 .. 3. A texture name
	// of 24 or more characters raises "Too long texture name. (<name>)", a layer left
	// without a texture name "No valid texture-name.".
	void ParseContainer(const CKeyContainer& _Keys);

	// The stored layer, versions 0x0100 to 0x0103 read, 0x0103 written. Reading leaves
	// the texture ID 0 (InitTextures binds it) and clamps the texture-coordinate set
	// to 3; a texture name of 24 or more characters raises "Too long texture-name
	// (%d/%d)".
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// CXW_SurfaceKeyFrame
// ---------------------------------------------------------------------------------
class CXW_SurfaceKeyFrame : public CReferenceCount
{
	MRTC_DECLARE;

public:
	TList_Vector<CXW_SurfaceLayer> m_lTextures; // the layers, drawn in list order
	fp32 m_Duration;
	fp32 m_DurationRecp;     // 1 / duration, 0 for a duration that cannot be played
	CStr m_FogMask;
	int16 m_FogMaskTextureID;
	fp32 m_PolygonOffsetScale;
	fp32 m_PolygonOffsetUnits;
	fp32 m_Friction;
	fp32 m_Elasticy;
	int32 m_MaterialType;
	int32 m_User[4];
	fp32 m_UserF[4];
	CXR_MediumDesc m_Medium;
	fp32 m_Time;             // the time GetFrame was asked for
	fp32 m_SequenceTime;     // the position in the sequence after looping

	// Duration 0.1, friction 0.5, polygon offset scale 1, the default medium.
	CXW_SurfaceKeyFrame();

	// A duration plays when it is finite and above 0; any other lasts no time: it is
	// stepped over by the evaluation and adds nothing to a sequence's times.
	static bool IsPlayableDuration(fp32 _Duration);
	// The duration as the evaluation counts it: m_Duration when playable, else 0.
	fp32 GetPlayedDuration() const { return IsPlayableDuration(m_Duration) ? m_Duration : 0.0f; }
	// Sets the duration and its inverse together (inverse 0 for an unplayable one).
	void SetDuration(fp32 _Duration);

	// Copies everything but the two evaluation times: the layers (into a list of this
	// key frame's own), durations, fog mask, physical and user values and the medium.
	virtual void Inherit(const CXW_SurfaceKeyFrame& _Source);
	// A new key frame that has inherited from this one; "Out of memory." from
	// "Duplicate".
	virtual TPtr<CXW_SurfaceKeyFrame> Duplicate() const;
	// The first layer with the "bump" flag, or null.
	virtual CXW_SurfaceLayer* GetBumpLayer();
	// Blends this key frame toward _pNext by _Fraction into _pDest (not this one nor
	// _pNext): as many layers as this key frame, each blended with the next's layer of
	// the same index (a layer the next key frame lacks blends toward itself); fog mask
	// texture ID, material type and user values copied; polygon offset, friction,
	// elasticity and user floats linear. _pDest's duration, inverse duration, fog mask
	// name and medium are left as they were.
	virtual void Interpolate(const CXW_SurfaceKeyFrame* _pNext, fp32 _Fraction, CXW_SurfaceKeyFrame* _pDest) const;

	// ----- script form (XRSurf_Parse.cpp) -----
	// The key-frame keys ("DURATION", "FOGMASK", "POLYGONOFFSET", "FRICTION",
	// "ELASTICY", "MATERIALTYPE", "USER0".."USER3", "USER0F".."USER3F"), each first
	// offered to the medium; other keys are left alone.
	virtual void ParseContainer(const CKeyContainer& _Keys);
	// ParseContainer on the node's keys, then its "TLAYER" children parsed in order
	// into layers 0, 1, ... in place (inherited layers past them stay).
	virtual void ParseNode(const CKeyContainerNode* _pNode);

	// The stored key frame, versions 0x0100 to 0x0103 read, 0x0103 written. The layers
	// are read into a fresh list; a read duration sets the inverse duration too.
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;

	// Binds each layer's texture ID (a "$" name its special ID, others the context's
	// ID) and the fog mask's. An ID of 0 raises "Undefined texture: %s" (fog mask:
	// "Undefined fog-texture: ") when _bThrow is set, else the texture
	// "SPECIAL_DEFAULT" is used. Returns the number of names so replaced.
	int InitTextures(CTextureContext* _pTC, bool _bThrow);
	// Pushes a texture parameter to every texture the key frame uses: the textures of
	// the layers' operators (the layer's own texture when no operation of it has an
	// operator), then the fog mask. Placeholder IDs receive nothing. Needs the surface
	// context once a layer has operations.
	void SetTextureFlags(CTextureContext* _pTC, int _Param, int _Value);
	void SetTextureFlags(CTextureContext* _pTC, int _Param, const fp32* _pValues);
	// True when the first layer's texture has alpha 0 at (u, v), the coordinates
	// wrapping on power-of-two sizes; false without layers, for a placeholder or an
	// unknown texture, or when no image is available.
	bool IsTransparentAt(CTextureContext* _pTC, fp32 _u, fp32 _v);
};

typedef TPtr<CXW_SurfaceKeyFrame> spCXW_SurfaceKeyFrame;

// ---------------------------------------------------------------------------------
// CXW_SurfaceSequence
// ---------------------------------------------------------------------------------
class CXW_SurfaceSequence : public CReferenceCount
{
	MRTC_DECLARE;

public:
	TList_Vector<spCXW_SurfaceKeyFrame> m_lspKeys; // in playing order
	int32 m_iRepSt;          // first key frame of the repeated range
	int32 m_iRepEnd;         // one past the last key frame of the repeated range
	fp32 m_RepStTime;        // played time before m_iRepSt (UpdateTimes)
	fp32 m_RepEndTime;       // played time before m_iRepEnd (UpdateTimes)
	fp32 m_TotTime;          // played time of all key frames (UpdateTimes)

	CXW_SurfaceSequence();

	int GetNumKeyFrames() const { return m_lspKeys.Len(); }

	// A copy with the repeat range and the three times, each key frame duplicated;
	// "Out of memory." from "Duplicate".
	virtual TPtr<CXW_SurfaceSequence> Duplicate() const;
	// The key frame index, the time inside that key frame and the sequence time for
	// _Time: repeating sequences loop over key frames m_iRepSt .. m_iRepEnd - 1, others
	// stop on their last key frame. A negative time selects key frame 0 with a
	// negative time inside. Without key frames: index 0, time inside 0.
	virtual void GetFrameAndTimeFraction(fp32 _Time, int& _iKey, fp32& _TimeInside, fp32& _SequenceTime) const;
	// Key frame 0, or CCException "Surface sequence have no key-frames (<owner name>)"
	// from "GetBaseFrame".
	virtual CXW_SurfaceKeyFrame* GetBaseFrame(const CXW_Surface* _pOwner);
	// The key frame to draw at _Time: a stored key frame when no blend is needed,
	// else _pScratch filled with the blend (a null _pScratch gets the stored key frame
	// the time falls in, unblended). The returned key frame gets _Time and the sequence time. A
	// sequence without key frames raises the key-frame list's range error.
	virtual CXW_SurfaceKeyFrame* GetFrame(fp32 _Time, CXW_SurfaceKeyFrame* _pScratch);
	// Key frame _iKey clamped to the list: negative gives 0, past the end the last.
	// A sequence without key frames raises the list's range error.
	virtual CXW_SurfaceKeyFrame* GetKeyFrame(int _iKey);
	// Releases entries past _nKeys, keeps the others and fills new places with new
	// default key frames; "Out of memory." from "SetNumKeyFrames".
	virtual void SetNumKeyFrames(int _nKeys);
	// Clamps the repeat range to the key frames (negative to 0, past the end to the
	// last, an empty range to 0 and 0) and recomputes the three times from the played
	// durations.
	virtual void UpdateTimes();

	// ----- script form (XRSurf_Parse.cpp) -----
	// "REPEAT" "start,end"; other keys are left alone.
	virtual void ParseContainer(const CKeyContainer& _Keys);
	// One sequence of a surface node: a variant node (";" in a value) gives one key
	// frame per ";" part, each inheriting from the one before; any other node one key
	// frame.
	virtual void ParseNode(const CKeyContainerNode* _pNode);

	// The stored sequence (version 0x0100): repeat range, the two stored times (which
	// UpdateTimes recomputes after reading) and the key frames, read into fresh ones.
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
	// The key frame forms, for every key frame.
	int InitTextures(CTextureContext* _pTC, bool _bThrow);
	void SetTextureFlags(CTextureContext* _pTC, int _Param, int _Value);
	void SetTextureFlags(CTextureContext* _pTC, int _Param, const fp32* _pValues);
};

typedef TPtr<CXW_SurfaceSequence> spCXW_SurfaceSequence;

// ---------------------------------------------------------------------------------
// The optimized record: a compact fixed-function description of a simple surface,
// present exactly on surfaces with XW_SURFFLAGS_OPTIMIZED. Plain value.
// ---------------------------------------------------------------------------------
class CXW_SurfaceOptimizedStage
{
public:
	uint16 m_TextureID;
	uint16 m_Blend;          // blend code, bit 9 when the layer writes depth
	uint8 m_TexGen;          // 0 none, 6 "genenv", 12 "genenv2"
	uint8 m_iLayer;          // source layer index
	uint8 m_TexCoordSet;
};

class CXW_SurfaceOptimized
{
public:
	uint32 m_Color;
	uint8 m_Lighting;
	uint8 m_Four;            // always 4
	uint8 m_nStages;
	CXW_SurfaceOptimizedStage m_lStages[4];

	CXW_SurfaceOptimized();
};

// ---------------------------------------------------------------------------------
// CXW_Surface
// ---------------------------------------------------------------------------------
class CXW_Surface : public CReferenceCount
{
	MRTC_DECLARE;

public:
	uint32 m_Flags;          // XW_SURFFLAGS_*
	CStr m_Name;
	CStr m_NodeName;
	int32 m_iController;
	int32 m_OcclusionMask;
	fp32 m_DrawOrder;
	int16 m_Options;         // XW_SURFOPTION_*
	int16 m_Requirements;    // XW_SURFREQ_*
	int32 m_SmoothGroup;
	fp32 m_SmoothAngle;
	TList_Vector<spCXW_SurfaceSequence> m_lspSequences; // sequence 0 is the base
	TPtr<CXW_Surface> m_spNextSurf;     // the next version of the chain
	spCKeyContainer m_spKeys;           // user keys, or null
	std::unique_ptr<CXW_SurfaceOptimized> m_pOptimized;

	// Smooth angle 30, everything else 0 or empty.
	CXW_Surface();
	// Releases the optimized record, the user keys, the next version, the sequences
	// and the names, in that order.
	~CXW_Surface();

	int GetNumSequences() const { return m_lspSequences.Len(); }

	// Copies the inheritable state of _Source: flags, controller, occlusion mask, draw
	// order, options, requirements, smooth group and angle, a duplicate of every
	// sequence, a copy of the user keys (released when _Source has none) and of the
	// optimized record (kept as it is when _Source has none). Name, node name and next
	// version stay. "Out of memory." from "Inherit".
	virtual void Inherit(const CXW_Surface& _Source);
	// A deep copy of this surface and its whole chain: each version inherits from its
	// source and takes its name (not its node name). "Out of memory." from "Duplicate".
	virtual TPtr<CXW_Surface> Duplicate() const;
	// The version of this chain for the requested options and the renderer's
	// capability bits: versions whose requirements are not all among the
	// capabilities are skipped; an exact 16-bit option match is taken at once, else
	// the first version with the fewest differing option bits among bits 0-7. When no
	// version qualifies, this surface.
	virtual CXW_Surface* GetSurface(int _Options, int _Caps);
	// Key frame 0 of sequence 0; CCException "Surface have no sequences (<name>)" from
	// "GetBaseFrame".
	virtual CXW_SurfaceKeyFrame* GetBaseFrame();
	// The key frame of sequence _iSeq (clamped to the sequences) at _Time, see
	// CXW_SurfaceSequence::GetFrame. A surface without sequences raises "Surface have
	// no sequences (<name>)" from "GetFrame".
	virtual CXW_SurfaceKeyFrame* GetFrame(int _iSeq, fp32 _Time, CXW_SurfaceKeyFrame* _pScratch);

	// Releases entries past _nSeq, keeps the others and fills new places with new
	// default sequences; "Out of memory." from "SetNumSequences".
	void SetNumSequences(int _nSeq);

	// Index of the first surface of _lspSurfaces named _Name ignoring case, or -1.
	static int GetSurfaceIndex(const TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces, const CStr& _Name);

	// ----- script form (XRSurf_Parse.cpp) -----
	// The surface keys of a script node (flags, names, controller, options ...). The
	// derived flag bits (13, 14, 15, 21, 22, 25) cannot be set from a script. "TEXTURE"
	// raises "TEXTURE key not supported in surface anymore."; keys that neither the
	// surface, its sequences, its key frames nor the medium take become user keys
	// (logged unless they begin with "OGR_").
	virtual void ParseContainer(const CKeyContainer& _Keys);

	// The whole pipeline over a script file: the node tree, ParseTree.
	static TList_Vector<TPtr<CXW_Surface>> ParseScript(const CStr& _FileName);
	// ParseNode_r from the root under a default surface, then BuildSurfaceChains and
	// ExpandLODSurfaces. _GrowStep is the working list's growth step. Raises the
	// parse errors; returns no list then.
	static TList_Vector<TPtr<CXW_Surface>> ParseTree(const CKeyContainerNode* _pRoot, int _GrowStep = 256);
	// Parses _pNode under _pParent (whose state it inherits) and its subtree, appending
	// to _lspResult every surface made (a surface after the surfaces of its subtree;
	// "NODE" nodes are not added). An error logs "Error parsing tree '<name>'" for
	// each enclosing surface and is passed on.
	static void ParseNode_r(const CKeyContainerNode* _pNode, const CXW_Surface* _pParent,
		TList_Vector<TPtr<CXW_Surface>>& _lspResult);
	// A new list in which runs of surfaces of one name (case ignored) are one entry
	// with the later ones linked as next versions; each entry Init-ed.
	static TList_Vector<TPtr<CXW_Surface>> BuildSurfaceChains(const TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces);
	// A new list in which each surface with the user key "GENLOD" n is replaced by n
	// copies named <name>L0 .. <name>L(n-1), their layer textures suffixed the same
	// way (n below 1 drops the surface); each entry Init-ed. More than 32768 surfaces
	// in the result raise "Too many surfaces".
	static TList_Vector<TPtr<CXW_Surface>> ExpandLODSurfaces(const TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces);

	// ----- preparation -----
	// Derives flags and requirement bits from the layers, computes group lengths and
	// binds every operation to its operator ID, for this surface and its chain. Needs
	// "SYSTEM.SURFACECONTEXT" ("No surface-context available." from "Init").
	virtual void Init();
	// Binds texture IDs of this surface and its chain through "SYSTEM.TEXTURECONTEXT"
	// ("No texture-context available." without one); see the key-frame form.
	// Returns the number of names replaced by "SPECIAL_DEFAULT".
	virtual int InitTextures(bool _bThrow);
	virtual int InitTextures(CTextureContext* _pTC, bool _bThrow);
	// Pushes a texture parameter to every texture of this surface and its chain.
	virtual void SetTextureFlags(int _Param, int _Value);
	virtual void SetTextureFlags(int _Param, const fp32* _pValues);
	// The size of the texture that texture mappings refer to: the first layer flagged
	// "mappingreference" gives (width, height, 256), else the first layer with a real
	// texture that is no cube map gives (width, height, 256); (0, 0, 0) when no layer
	// qualifies.
	virtual CVec3Dfp32 GetTextureMappingReferenceDimensions();
	// A prepared one-pass, two-texture version of a two-layer surface (flag bit 22,
	// requirement bits 6 and 7): a copy of this version (not of its chain) with its
	// first two layers merged, or null when the surface does not qualify.
	virtual TPtr<CXW_Surface> CreateMultiTextureVersion();
	// A Duplicate of a simple surface (one key frame of up to four layers) with its
	// optimized record (flag bit 25, requirement "ps2"), or null; why a surface is
	// not optimized goes to the system log.
	virtual TPtr<CXW_Surface> Optimize();

	// ----- stored records -----
	// One surface record with its tail: the chain of next versions (generated versions
	// are skipped, each written surface gets flag bits 13 and 14 set to what follows)
	// and the optimized records. A generated version last in the chain, and flag bit 25
	// without a record, raise a CCException before anything is written.
	virtual void Write(CCFile* _pFile);
	// Reads one surface record (versions 0x0102, 0x0200, 0x0201, 0x0202) with its chain
	// into this surface, then runs Init. Flag bit 22 is cleared on every version read.
	virtual void Read(CCFile* _pFile);
	// Reads _Count records into fresh surfaces; each entry becomes the head of its chain
	// with every generated multi-texture version placed before its source. On a fault
	// the list is left to the caller, which discards it.
	static void Read(CCFile* _pFile, TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces, int _Count);
	static void Read(CCFile* _pFile, TThinArray<TPtr<CXW_Surface>>& _lspSurfaces, int _Count);
	// Writes each entry's record in order; the count is the caller's to store.
	static void Write(CCFile* _pFile, const TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces);
};

typedef TPtr<CXW_Surface> spCXW_Surface;

#endif
