// Surface scripts: key-container trees ("XTX" files, the compiler's "SURF.TXT") turned
// into surfaces. Every node inherits the surface parsed for its parent; a "SURFACE"
// node whose values hold "#" gives one sequence per "#" part, and ";" inside a part
// one key frame per ";" part; "TLAYER" children are the layers of their surface.
// After the tree, runs of surfaces of one name become chains of versions, and
// "GENLOD" copies replace their source.
#include "XRSurf.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <algorithm>
#include <cstring>

namespace
{
// Derived surface flags: the writer, the preparation and the optimizer own them. Set
// from a script, bits 13 and 14 would make the reader expect records the writer never
// wrote, and 25 an optimized record that does not exist.
constexpr uint32 SURFFLAGS_DERIVED = XW_SURFFLAGS_HASNEXTVERSION | XW_SURFFLAGS_HASUSERKEYS |
	XW_SURFFLAGS_POLYGONOFFSET | XW_SURFFLAGS_HASBUMP | XW_SURFFLAGS_GENERATED | XW_SURFFLAGS_OPTIMIZED;

// Texture coordinate sets of the four texture units.
constexpr int LAYER_MAXTEXCOORD = 3;

// The result tells whether the key exists, even if its value is empty, and the class comes back in
// upper case so that callers can compare directly. The key container is used without a test, so
// each node must have one.
bool HasClass(const CKeyContainerNode* _pNode, CStr& _Class)
{
	TPtr<CKeyContainer> spKeys = _pNode->GetKeys();
	const int i = spKeys->GetKeyIndex("CLASSNAME");
	if (i < 0)
	{
		_Class = CStr();
		return false;
	}
	_Class = spKeys->GetKeyValue(i).UpperCase();
	return true;
}

CStr GetClass(const CKeyContainerNode* _pNode)
{
	CStr Class;
	HasClass(_pNode, Class);
	return Class;
}

bool IsLayerClass(const CStr& _Class)
{
	return _Class == "BLAYER" || _Class == "TLAYER";
}

bool IsLayerNode(const CKeyContainerNode* _pNode)
{
	return IsLayerClass(GetClass(_pNode));
}

bool ValueHas(const CStr& _Value, char _c)
{
	// Find takes a zero-terminated string, so the single character is wrapped in one.
	const char Pattern[2] = {_c, 0};
	return _Value.Find(Pattern) >= 0;
}

// Only surface and layer nodes can vary, but the search goes down through all children: a ";" in
// one layer is enough to make its surface a variant. A nested surface with variants has the same
// effect on its parent, which then gets counts of 1, because MaxCharCount looks at layer children
// alone.
bool IsVariantNode(const CKeyContainerNode* _pNode)
{
	const CStr Class = GetClass(_pNode);
	if (Class != "SURFACE" && !IsLayerClass(Class))
		return false;
	TPtr<CKeyContainer> spKeys = _pNode->GetKeys();
	for (int i = 0; i < spKeys->GetnKeys(); i++)
	{
		const CStr Value = spKeys->GetKeyValue(i);
		if (ValueHas(Value, '#') || ValueHas(Value, ';'))
			return true;
	}
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
		if (IsVariantNode(_pNode->GetChild(i)))
			return true;
	return false;
}

// The largest number of _c in one value of the node's keys and of its layer
// children's keys, recursively.
int MaxCharCount(const CKeyContainerNode* _pNode, char _c)
{
	// Takes the maximum and not the sum, as all values advance together. "A#B#C" in one key and
	// "1#2" in another give 2, from which the callers make three sequences.
	int Max = 0;
	TPtr<CKeyContainer> spKeys = _pNode->GetKeys();
	for (int i = 0; i < spKeys->GetnKeys(); i++)
		Max = std::max(Max, spKeys->GetKeyValue(i).CountChar(_c));
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
	{
		TPtr<CKeyContainerNode> spChild = _pNode->GetChild(i);
		if (IsLayerNode(spChild))
			Max = std::max(Max, MaxCharCount(spChild, _c));
	}
	return Max;
}

// Each value holding _c becomes its text before (_bBefore) or after the first _c, in
// the node and all its descendants.
void CutValues_r(CKeyContainerNode* _pNode, char _c, bool _bBefore)
{
	// Values without the character stay as they are, so a value with fewer parts holds its last
	// one. "a;b" cut before gives "a"; cut after gives "b", and further cuts leave "b" alone. The
	// node's own keys are changed, so callers pass a duplicate.
	const char Pattern[2] = {_c, 0};
	TPtr<CKeyContainer> spKeys = _pNode->GetKeys();
	for (int i = 0; i < spKeys->GetnKeys(); i++)
	{
		const CStr Value = spKeys->GetKeyValue(i);
		const int Pos = Value.Find(Pattern);
		if (Pos >= 0)
			spKeys->SetKeyValue(i, _bBefore ? Value.Left(Pos) : Value.SubStrFrom(Pos + 1));
	}
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
		CutValues_r(_pNode->GetChild(i), _c, _bBefore);
}

// Moves a variant tree on to its next "#" sequence: values holding "#" keep the text
// after their first "#", every other key goes, except "CLASSNAME": a later sequence
// stays a variant node with its layer children recognised, so it can vary its key
// frames and layers too.
void AdvanceSequence_r(CKeyContainerNode* _pNode)
{
	// Goes from the last key down, because deleting a key moves the later ones. With "x#y" in a
	// surface of three sequences, the first advance leaves "y" and the second deletes the key; the
	// third sequence still has y, because it starts as a copy of the second.
	TPtr<CKeyContainer> spKeys = _pNode->GetKeys();
	for (int i = spKeys->GetnKeys() - 1; i >= 0; i--)
	{
		const CStr Value = spKeys->GetKeyValue(i);
		const int Pos = Value.Find("#");
		if (Pos >= 0)
			spKeys->SetKeyValue(i, Value.SubStrFrom(Pos + 1));
		else if (spKeys->GetKeyName(i) != "CLASSNAME")
			spKeys->DeleteKey(i);
	}
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
		AdvanceSequence_r(_pNode->GetChild(i));
}

bool StartsWithDigit(const CStr& _Value)
{
	const char c = _Value.Len() ? _Value.Str()[0] : 0;
	return c >= '0' && c <= '9';
}

// A number (first character a digit) or flag names of _ppNames.
int ParseFlags(const CStr& _Value, const char** _ppNames)
{
	// Text that begins with a minus sign or a blank does not start with a digit and is therefore
	// read as names. The same holds for ParseName.
	return StartsWithDigit(_Value) ? _Value.Val_int() : _Value.TranslateFlags(_ppNames);
}

// A number or one name of _ppNames; an unknown name gives -1.
int ParseName(const CStr& _Value, const char** _ppNames)
{
	return StartsWithDigit(_Value) ? _Value.Val_int() : _Value.TranslateInt(_ppNames);
}

// The next comma-separated float of _Rest (0 when there is none).
fp32 NextFloat(CStr& _Rest)
{
	// The text read is also taken off _Rest, so calls in a row return the values one after
	// another.
	return fp32(_Rest.GetStrSep(",").Val_fp8());
}

// Takes the text up to the next blank or comma off _Text, trimmed.
CStr NextToken(CStr& _Text)
{
	// Either separator ends a token, so two in a row give an empty one. Callers trim the text
	// between calls to keep extra blanks from counting as parameters.
	CStr Token = _Text.GetStrMSep(" ,");
	Token.Trim();
	return Token;
}
} // namespace

// ---------------------------------------------------------------------------------
// CXW_LayerOperation
// ---------------------------------------------------------------------------------
void CXW_LayerOperation::ParseKey(const CStr& _Text)
{
	// The whole text: a fixed-size copy would drop the parameters past its end without
	// a word.
	CStr Text = _Text;
	// The order is name, components, parameters. "Scale u+v,2,3" gives the name "Scale", the
	// components u and v, and the parameters 2 and 3.
	Text.Trim();

	CStr Name = NextToken(Text);
	Text.Trim();
	CStr Components = NextToken(Text);

	uint32 Mask = 0;
	// Components can be joined with "_" or "+", and each piece adds its bits to the mask. Empty
	// pieces, as in "u++v", are skipped.
	while (Components.Len())
	{
		CStr Piece = Components.GetStrMSep("_+");
		Piece.Trim();
		if (Piece.Len())
			Mask |= uint32(Piece.TranslateFlags(g_lpXW_LayerOpComponentNames));
	}

	TList_Vector<fp32> lParams;
	Text.Trim();
	while (Text.Len())
	{
		// The test comes before the add, so exactly XW_LAYEROP_MAXPARAMS parameters are accepted
		// and one more raises.
		if (lParams.Len() >= XW_LAYEROP_MAXPARAMS)
			ThrowError_static("ParseKey", "Too many parameters.");
		lParams.Add(fp32(NextToken(Text).Val_fp8()));
		Text.Trim();
	}

	// Nothing in the operation changes until the whole text has been read, so an error above
	// leaves it as it was. The operator ID stays 0 until Init looks up the name.
	m_State = 0;
	m_iOperatorID = 0;
	m_Components = uint16(Mask);
	SetOperatorName(Name.Str());
	m_lParams.SetLen(lParams.Len());
	for (int i = 0; i < lParams.Len(); i++)
		m_lParams[i] = lParams[i];
}

// ---------------------------------------------------------------------------------
// CXW_SurfaceLayer
// ---------------------------------------------------------------------------------
void CXW_SurfaceLayer::ParseContainer(const CKeyContainer& _Keys)
{
	// Plain fields keep their inherited value unless a key sets them. Operations, scale, offset
	// and alpha reference are different: they start afresh here and are rebuilt from this
	// container and the mapping, so a layer does not add to the operations of its parent.
	TList_Vector<CXW_LayerOperation> lOper;
	fp32 OffsetU = 0.0f, OffsetV = 0.0f;
	fp32 ScaleU = 1.0f, ScaleV = 1.0f;
	fp32 AltAlphaRef = 128.0f;
	bool bAlphaRef = false;

	for (int i = 0; i < _Keys.GetnKeys(); i++)
	{
		const CStr Name = _Keys.GetKeyName(i).UpperCase();
		const CStr Value = _Keys.GetKeyValue(i);
		// A key replaces the inherited flags as a whole; it does not add to them. For the keys
		// read with ParseName, an unknown name yields -1, which the eight-bit fields store as 255.
		if (Name == "FLAGS")
			m_Flags = uint32(ParseFlags(Value, g_lpXW_LayerFlagNames));
		else if (Name == "RASTERMODE")
			m_RasterMode = uint8(ParseName(Value, g_lpXW_RasterModeNames));
		else if (Name == "MAPPING")
			m_Mapping = uint8(ParseName(Value, g_lpXW_MappingNames));
		else if (Name == "COLOR")
			m_Color = CPixel32::ParseColor(Value);
		else if (Name == "TEXENV")
			m_TexEnv = uint8(ParseName(Value, g_lpXW_TexEnvNames));
		else if (Name == "TEXCOORD")
			// Four texture units: sets beyond the last one address nothing.
			m_TexCoordSet = uint8(std::clamp(Value.Val_int(), 0, LAYER_MAXTEXCOORD));
		else if (Name == "ZFUNC")
			m_ZFunc = uint8(ParseName(Value, g_lpXW_CompareNames));
		else if (Name == "ALPHAFUNC")
			m_AlphaFunc = uint8(ParseName(Value, g_lpXW_CompareNames));
		else if (Name == "ALPHAREF")
		{
			// Noting that the key was seen makes "ALPHAREF" win over "PARAM3" and "PARAMS" in
			// whatever order the keys come.
			m_AlphaRef = uint8(Value.Val_int());
			bAlphaRef = true;
		}
		else if (Name == "OFFSET")
		{
			CStr Rest = Value;
			OffsetU = NextFloat(Rest);
			OffsetV = NextFloat(Rest);
		}
		else if (Name == "SCALE")
		{
			CStr Rest = Value;
			ScaleU = NextFloat(Rest);
			ScaleV = NextFloat(Rest);
		}
		else if (Name == "PARAM3")
			AltAlphaRef = fp32(Value.Val_fp8());
		else if (Name == "PARAMS")
		{
			CStr Rest = Value;
			// The fourth number of "PARAMS" is the alpha reference; the three before it are read
			// merely to get past them. "0,0,0,64" gives 64. If "PARAM3" is present too, the later
			// key counts.
			for (int k = 0; k < 3; k++)
				NextFloat(Rest);
			AltAlphaRef = NextFloat(Rest);
		}
		else if (Name == "TEXTURE")
		{
			const CStr Texture = Value.UpperCase();
			if (Texture.Len() > XW_LAYER_MAXTEXTURENAME)
				ThrowError_static("CXW_SurfaceLayer::ParseContainer", (CStr("Too long texture name. (") + Texture + ")").Str());
			SetTextureName(Texture.Str());
		}
		else if (Name.Find("OPERATOR") == 0)
		{
			// Any key that starts with "OPERATOR" adds one operation, so numbered keys work, and
			// the operations stand in the order of the keys in the container and not of their
			// numbers.
			CXW_LayerOperation Oper;
			Oper.ParseKey(Value);
			lOper.Add(Oper);
		}
		// "PARAM0" to "PARAM2", "CLASSNAME", "LAYER" and the rest: no effect.
	}

	// Mapping, scale and offset are turned into operations and put behind those of the script, in
	// this order. The mapping may be inherited, in which case its operation is made again here,
	// since the old list is dropped.
	if (m_Mapping == XW_LAYERMAPPING_ENV || m_Mapping == XW_LAYERMAPPING_ENV2)
	{
		CXW_LayerOperation Oper;
		Oper.ParseKey(m_Mapping == XW_LAYERMAPPING_ENV ? "genenv u+v" : "genenv2 u+v");
		lOper.Add(Oper);
	}
	if (ScaleU != 1.0f || ScaleV != 1.0f)
	{
		// Going through text lets ParseKey build this operation just like one from a script. A
		// scale of 2 and 1 becomes "Scale u+v,2.000000,1.000000". The neutral scale 1, 1 adds no
		// operation at all.
		CXW_LayerOperation Oper;
		Oper.ParseKey(CStr("Scale u+v,%f,%f", ScaleU, ScaleV));
		lOper.Add(Oper);
	}
	if (OffsetU != 0.0f || OffsetV != 0.0f)
	{
		CXW_LayerOperation Oper;
		Oper.ParseKey(CStr("Offset u+v,%f,%f", OffsetU, OffsetV));
		lOper.Add(Oper);
	}

	m_lOper.SetLen(lOper.Len());
	for (int i = 0; i < lOper.Len(); i++)
		m_lOper[i] = lOper[i];
	m_nOper = lOper.Len();

	// Without "ALPHAREF" the value comes from "PARAM3" or "PARAMS", and is 128 if those are
	// missing as well. An inherited alpha reference is not kept.
	if (!bAlphaRef)
		m_AlphaRef = uint8(int(AltAlphaRef));
	// Tested at the end, so that a name inherited from the parent counts as well. The error comes
	// up only if neither the parent nor this node gave one.
	if (!m_TextureName[0])
		ThrowError_static("CXW_SurfaceLayer::ParseContainer_Layer", "No valid texture-name.");
}

// ---------------------------------------------------------------------------------
// CXW_SurfaceKeyFrame
// ---------------------------------------------------------------------------------
void CXW_SurfaceKeyFrame::ParseContainer(const CKeyContainer& _Keys)
{
	for (int i = 0; i < _Keys.GetnKeys(); i++)
	{
		const CStr Name = _Keys.GetKeyName(i);
		const CStr Value = _Keys.GetKeyValue(i);
		// The medium sees each key first, and a key it accepts goes no further, so the names below
		// must not clash with those of the medium.
		if (m_Medium.ParseKey(Name, Value))
			continue;
		if (Name == "DURATION")
			SetDuration(fp32(Value.Val_fp8()));
		else if (Name == "FOGMASK")
			m_FogMask = Value;
		else if (Name == "POLYGONOFFSET")
		{
			// Scale comes first, then units. Init compares this pair with 1 and 0 to decide
			// whether the surface needs the polygon offset flag.
			CStr Rest = Value;
			m_PolygonOffsetScale = NextFloat(Rest);
			m_PolygonOffsetUnits = NextFloat(Rest);
		}
		else if (Name == "FRICTION")
			m_Friction = fp32(Value.Val_fp8());
		else if (Name == "ELASTICY")
			m_Elasticy = fp32(Value.Val_fp8());
		else if (Name == "MATERIALTYPE")
			m_MaterialType = Value.Val_int();
		else
		{
			// Four integer and four float slots, "USER0" to "USER3" and "USER0F" to "USER3F". Keys
			// that match none of these are ignored here; the same container has also gone through
			// the surface's own ParseContainer.
			for (int k = 0; k < 4; k++)
			{
				if (Name == CStr("USER%d", k))
					m_User[k] = Value.Val_int();
				else if (Name == CStr("USER%dF", k))
					m_UserF[k] = fp32(Value.Val_fp8());
			}
		}
	}
}

void CXW_SurfaceKeyFrame::ParseNode(const CKeyContainerNode* _pNode)
{
	ParseContainer(*_pNode->GetKeys());
	// Layers are matched by position: the first "TLAYER" child changes inherited layer 0, the
	// second layer 1, and further ones are appended. If the parent has three layers and this node
	// one, layers 1 and 2 stay as inherited. Children of other classes do not move the position
	// on.
	int iLayer = 0;
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
	{
		TPtr<CKeyContainerNode> spChild = _pNode->GetChild(i);
		if (GetClass(spChild) != "TLAYER")
			continue;
		if (iLayer >= m_lTextures.Len())
			m_lTextures.Add(CXW_SurfaceLayer());
		m_lTextures[iLayer].ParseContainer(*spChild->GetKeys());
		iLayer++;
	}
}

// ---------------------------------------------------------------------------------
// CXW_SurfaceSequence
// ---------------------------------------------------------------------------------
void CXW_SurfaceSequence::ParseContainer(const CKeyContainer& _Keys)
{
	for (int i = 0; i < _Keys.GetnKeys(); i++)
	{
		if (_Keys.GetKeyName(i).UpperCase() != "REPEAT")
			continue;
		CStr Rest = _Keys.GetKeyValue(i);
		// The first number is cut off at the comma and the second is read from what is left, so
		// "2,5" gives 2 and 5.
		m_iRepSt = Rest.GetStrSep(",").Val_int();
		m_iRepEnd = Rest.Val_int();
	}
}

void CXW_SurfaceSequence::ParseNode(const CKeyContainerNode* _pNode)
{
	// The plain case: one key frame that takes all values as they are. The count has to be set
	// before the first frame is accessed.
	if (!IsVariantNode(_pNode))
	{
		ParseContainer(*_pNode->GetKeys());
		SetNumKeyFrames(1);
		m_lspKeys[0]->ParseNode(_pNode);
		return;
	}

	// This sequence's part of every value.
	TPtr<CKeyContainerNode> spWork = _pNode->Duplicate();
	// The cut is made in a duplicate, because the caller still needs the "#" parts:
	// AdvanceSequence_r reads the following sequences from the same tree afterwards.
	CutValues_r(spWork, '#', true);
	ParseContainer(*spWork->GetKeys());

	// The key frames this sequence's part defines: ";" of later sequences do not count.
	const int nKeys = MaxCharCount(spWork, ';') + 1;
	if (nKeys > XW_SURFACE_MAXVARIANTS)
		ThrowError_static("CXW_SurfaceSequence::ParseNode", CStr("Too many key frames: %d (';' in one value), a sequence holds at most %d.", nKeys,
			int(XW_SURFACE_MAXVARIANTS)).Str());
	// Each round parses the text before the first ";" and then drops it. With "a;b" in one key and
	// "1;2;3" in another, the three frames get a and 1, b and 2, b and 3.
	SetNumKeyFrames(1);
	for (int i = 0; i < nKeys; i++)
	{
		if (i > 0)
		{
			SetNumKeyFrames(i + 1);
			// A new frame starts as a copy of the one before it, since parsing only overrides what
			// its keys name. This has to happen before ParseNode below.
			m_lspKeys[i]->Inherit(*m_lspKeys[i - 1]);
		}
		TPtr<CKeyContainerNode> spKey = spWork->Duplicate();
		CutValues_r(spKey, ';', true);
		m_lspKeys[i]->ParseNode(spKey);
		CutValues_r(spWork, ';', false);
	}
}

// ---------------------------------------------------------------------------------
// CXW_Surface
// ---------------------------------------------------------------------------------
void CXW_Surface::ParseContainer(const CKeyContainer& _Keys)
{
	for (int i = 0; i < _Keys.GetnKeys(); i++)
	{
		const CStr Name = _Keys.GetKeyName(i).UpperCase();
		const CStr Value = _Keys.GetKeyValue(i);
		// The derived bits are masked out of the script's value, whether it is a number or names.
		// The key replaces the inherited flags completely.
		if (Name == "FLAGS")
			m_Flags = uint32(ParseFlags(Value, g_lpXW_SurfaceFlagNames)) & ~SURFFLAGS_DERIVED;
		else if (Name == "CONTROLLER")
			m_iController = Value.Val_int();
		else if (Name == "NAME")
			m_Name = Value.UpperCase();
		else if (Name == "NODENAME")
			m_NodeName = Value.UpperCase();
		else if (Name == "OCCLUSIONMASK")
			m_OcclusionMask = Value.Val_int();
		else if (Name == "DRAWORDER")
			m_DrawOrder = fp32(Value.Val_fp8());
		else if (Name == "OPTIONS")
			m_Options = int16(ParseFlags(Value, g_lpXW_SurfaceOptionNames));
		else if (Name == "REQUIREMENTS")
			m_Requirements = int16(ParseFlags(Value, g_lpXW_SurfaceReqNames));
		else if (Name == "SMOOTHGROUP")
			m_SmoothGroup = Value.Val_int();
		else if (Name == "SMOOTHANGLE")
			m_SmoothAngle = fp32(Value.Val_fp8());
		else if (Name == "TEXTURE")
			ThrowError("ParseContainer_Surface", "TEXTURE key not supported in surface anymore.");
		else if (Name == "CLASSNAME" || Name == "REPEAT" || Name == "DURATION" || Name == "POLYGONOFFSET")
			continue;
		else
		{
			// A throwaway medium, used just to learn whether the key is a medium key. The real
			// value is stored by the key frame, and without this test such keys would end up among
			// the user keys. "GENLOD" does arrive there, and ExpandLODSurfaces picks it up later.
			CXR_MediumDesc Medium;
			if (Medium.ParseKey(Name, Value))
				continue;
			if (!m_spKeys)
			{
				m_spKeys = new CKeyContainer;
				if (!m_spKeys)
					ThrowMemError("ParseContainer");
			}
			// A key the parent already gave is overridden, not added behind it where
			// no lookup would find it.
			const int iKey = m_spKeys->GetKeyIndex(Name);
			if (iKey >= 0)
				m_spKeys->SetKeyValue(iKey, Value);
			else
				m_spKeys->AddKey(Name, Value);
			if (Name.Find("OGR_") != 0)
				LogToSystemLog(CStr("(CXW_Surface::ParseContainer) AddKey ") + Name + " = " + Value);
		}
	}
}

void CXW_Surface::ParseNode_r(const CKeyContainerNode* _pNode, const CXW_Surface* _pParent,
	TList_Vector<TPtr<CXW_Surface>>& _lspResult)
{
	// The new surface begins as a copy of its parent's, then this node's keys override it, and it
	// serves as the parent for the child nodes in turn.
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	if (!spSurf)
		ThrowError_static("ParseNode_r", "Out of memory.");
	spSurf->Inherit(*_pParent);
	spSurf->ParseContainer(*_pNode->GetKeys());

	if (IsVariantNode(_pNode))
	{
		const int nSeq = MaxCharCount(_pNode, '#') + 1;
		if (nSeq > XW_SURFACE_MAXVARIANTS)
			ThrowError_static("ParseNode_r", CStr("Too many sequences: %d ('#' in one value), a surface holds at most %d.", nSeq,
				int(XW_SURFACE_MAXVARIANTS)).Str());
		spSurf->SetNumSequences(1);
		// The work tree loses its keys from one sequence to the next, so it must be a duplicate.
		// Children that are not layers are taken out, as they are surfaces of their own and get
		// parsed in the recursion below. Deleting from the end keeps the remaining indices right.
		TPtr<CKeyContainerNode> spWork = _pNode->Duplicate();
		for (int i = spWork->GetNumChildren() - 1; i >= 0; i--)
			if (!IsLayerNode(spWork->GetChild(i)))
				spWork->DeleteChild(i);
		// The first sequence starts from the inherited one, each later one from a copy of its
		// predecessor, so values a "#" part does not mention carry over. The tree may be advanced
		// only after the current sequence has been parsed.
		for (int i = 0; i < nSeq; i++)
		{
			if (i > 0)
				spSurf->m_lspSequences.Add(spSurf->m_lspSequences[i - 1]->Duplicate());
			spSurf->m_lspSequences[i]->ParseNode(spWork);
			AdvanceSequence_r(spWork);
		}
	}
	else
	{
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->ParseNode(_pNode);
	}

	try
	{
		// Children come before their parent in the result, because the node itself is added after
		// this loop. A child without a class counts as a surface as well; just the layer classes
		// are left out, as the sequences have handled them.
		for (int i = 0; i < _pNode->GetNumChildren(); i++)
		{
			TPtr<CKeyContainerNode> spChild = _pNode->GetChild(i);
			CStr Class;
			if (!HasClass(spChild, Class) || !IsLayerClass(Class))
				ParseNode_r(spChild, spSurf, _lspResult);
		}
		// A "NODE" passes its values on to its children but gives no surface itself.
		if (GetClass(_pNode) != "NODE")
		{
			if (_lspResult.Len() >= XW_SURFACES_MAX)
				ThrowError_static("ParseNode_r", CStr("Too many surfaces: a list holds at most %d.", int(XW_SURFACES_MAX)).Str());
			_lspResult.Add(spSurf);
		}
	}
	catch (CCException&)
	{
		// Each level logs and throws on, so the log lists the surfaces from the failing one up to
		// the root.
		LogToSystemLog(CStr("Error parsing tree '%s'", spSurf->m_Name.Str()));
		throw;
	}
}

TList_Vector<TPtr<CXW_Surface>> CXW_Surface::BuildSurfaceChains(const TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces)
{
	TList_Vector<TPtr<CXW_Surface>> lspChains;
	lspChains.SetGrow(256);
	const int nSurf = _lspSurfaces.Len();
	for (int i = 0; i < nSurf;)
	{
		CXW_Surface* pFirst = _lspSurfaces[i];
		lspChains.Add(pFirst);
		CXW_Surface* pLast = pFirst;
		// Only neighbours are joined: the names A, A, B, A give three chains, the first with two
		// versions. The inner loop moves i on by at least one, which is why the outer loop has no
		// step of its own.
		for (i++; i < nSurf && _lspSurfaces[i]->m_Name.CompareNoCase(pFirst->m_Name) == 0; i++)
		{
			pLast->m_spNextSurf = _lspSurfaces[i];
			pLast = _lspSurfaces[i];
		}
	}
	lspChains.OptimizeMemory();
	// Init follows m_spNextSurf, so it is called on the first version of each chain, and only
	// after all links are set. A run that is too long raises here.
	for (int i = 0; i < lspChains.Len(); i++)
		lspChains[i]->Init();
	return lspChains;
}

TList_Vector<TPtr<CXW_Surface>> CXW_Surface::ExpandLODSurfaces(const TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces)
{
	TList_Vector<TPtr<CXW_Surface>> lspResult;
	lspResult.SetGrow(256);
	const int nSurf = _lspSurfaces.Len();
	for (int i = 0; i < nSurf; i++)
	{
		CXW_Surface* pSurf = _lspSurfaces[i];
		// The list holds the first versions of chains, so the key is looked for in the first
		// version alone. Surfaces without user keys have no container, hence the test before the
		// lookup.
		const int iKey = pSurf->m_spKeys ? pSurf->m_spKeys->GetKeyIndex("GENLOD") : -1;
		if (iKey < 0)
		{
			if (lspResult.Len() >= XW_SURFACES_MAX)
				ThrowError_static("ExpandLODSurfaces", CStr("Too many surfaces: a list holds at most %d.", int(XW_SURFACES_MAX)).Str());
			lspResult.Add(pSurf);
			continue;
		}

		const int nLOD = pSurf->m_spKeys->GetKeyValue(iKey).Val_int();
		// Comparing with the room that is left, instead of adding to the length, keeps a huge
		// "GENLOD" value from overflowing. The source is not added to the result, so a count of 0
		// removes the surface.
		if (nLOD > XW_SURFACES_MAX - lspResult.Len())
			ThrowError_static("ExpandLODSurfaces",
				CStr("Too many surfaces: GENLOD %d of %s would pass the %d a list holds.", nLOD, pSurf->m_Name.Str(),
					int(XW_SURFACES_MAX)).Str());
		for (int k = 0; k < nLOD; k++)
		{
			// With "GENLOD" 2, a surface ROCK with the texture STONE becomes ROCKL0 with STONEL0
			// and ROCKL1 with STONEL1.
			const CStr Suffix = CStr("L%d", k);
			TPtr<CXW_Surface> spCopy = pSurf->Duplicate();
			spCopy->m_Name = pSurf->m_Name + Suffix;
			// The key is taken out of the copy so that it does not ask for expansion once more.
			spCopy->m_spKeys->DeleteKey(CStr("GENLOD"));
			for (int s = 0; s < spCopy->m_lspSequences.Len(); s++)
			{
				CXW_SurfaceSequence* pSeq = spCopy->m_lspSequences[s];
				for (int f = 0; f < pSeq->m_lspKeys.Len(); f++)
				{
					CXW_SurfaceKeyFrame* pKey = pSeq->m_lspKeys[f];
					for (int l = 0; l < pKey->m_lTextures.Len(); l++)
					{
						CXW_SurfaceLayer& Layer = pKey->m_lTextures[l];
						Layer.SetTextureName((CStr(Layer.m_TextureName) + Suffix).Str());
					}
				}
			}
			lspResult.Add(spCopy);
		}
	}
	lspResult.OptimizeMemory();
	// The copies have new names and textures and need a fresh Init. Surfaces that passed through
	// unchanged get their second one here. Texture IDs are not bound by this; that is left to
	// InitTextures.
	for (int i = 0; i < lspResult.Len(); i++)
		lspResult[i]->Init();
	return lspResult;
}

TList_Vector<TPtr<CXW_Surface>> CXW_Surface::ParseTree(const CKeyContainerNode* _pRoot, int _GrowStep)
{
	TList_Vector<TPtr<CXW_Surface>> lspSurfaces;
	lspSurfaces.SetGrow(_GrowStep);
	// An empty surface serves as the parent of the root, so ParseNode_r needs no special case for
	// the top of the tree.
	TPtr<CXW_Surface> spDefault = new CXW_Surface;
	if (!spDefault)
		ThrowError_static("ParseNode_r", "Out of memory.");
	ParseNode_r(_pRoot, spDefault, lspSurfaces);
	// Chains are built first, while versions still share one name next to each other; the copies
	// made afterwards get names of their own and would not be joined.
	return ExpandLODSurfaces(BuildSurfaceChains(lspSurfaces));
}

TList_Vector<TPtr<CXW_Surface>> CXW_Surface::ParseScript(const CStr& _FileName)
{
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	spRoot->ReadFromScript(_FileName);
	return ParseTree(spRoot);
}
