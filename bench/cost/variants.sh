# shellcheck shell=bash
# Our key with one of its steps taken out, by editing the effect's text:
# what the cost scripts (gpu-estimate.sh, gpu-compile.sh) measure each step
# by. Sourced, not run.
#   effect_without STEP EFFECT   prints EFFECT's text without STEP
# Each edit must apply exactly once: when the effect no longer has the text
# an edit expects (it has been rewritten), effect_without says which edit
# and returns 1, so that the caller can mark that one row and go on.

# shellcheck disable=SC2034 # used by the scripts that source this
effect_steps=(cross ring shadow spill lit srgb)

# The edits work on the caller's $text and $step (bash's locals are seen
# by the functions a function calls).
_effect_edit_fails() { # what
	echo "effect edit for the step '$step': $1 (edit bench/cost/variants.sh)" >&2
	return 1
}
_effect_replace() { # old new
	[[ $text == *"$1"* ]] || { _effect_edit_fails "no '$1'"; return 1; }
	local rest=${text#*"$1"}
	[[ $rest != *"$1"* ]] || { _effect_edit_fails "'$1' twice"; return 1; }
	text=${text/"$1"/"$2"}
}
_effect_drop_statement() { # start: the statement from there to its ';' goes
	[[ $text == *"$1"* ]] || { _effect_edit_fails "no '$1'"; return 1; }
	local before=${text%%"$1"*} rest=${text#*"$1"}
	[[ $rest != *"$1"* ]] || { _effect_edit_fails "'$1' twice"; return 1; }
	text="$before${rest#*;}"
}

effect_without() { # step effect
	local step=$1 text d
	text=$(<"$2") || return 1
	case $step in
	cross) # the two reads of the cross: the pixel's own instead
		for d in "+" "-"; do
			_effect_replace "image.Sample(def_sampler, v_in.uv $d px4).rgb;" \
				"image.Sample(def_sampler, uv0).rgb;" || return 1
		done ;;
	ring) # the four screen samples: the pixel instead
		for d in "float2(0.0, -R)" "float2(R * 0.866, R * 0.5)" \
			"float2(R * -0.866, R * 0.5)" "float2(0.0, R * 0.5)"; do
			_effect_replace "image.Sample(def_sampler, v_in.uv + $d * px).rgb;" \
				"image.Sample(def_sampler, v_in.uv).rgb;" || return 1
		done ;;
	shadow) # the screen dimmed to the darkest sample of the pixel's hue
		# (the running darkest and the sample below go with it)
		_effect_replace "float dim = shadow * (dark_share - 1.0) + 1.0;" \
			"float dim = 1.0;" || return 1 ;;
	spill) # the far samples' hue keeping spill opaque
		_effect_drop_statement "k *= 1.0 - solid" || return 1 ;;
	lit) # the bound from red and blue
		_effect_drop_statement "alpha = max(alpha, saturate(max(lit.x, lit.y)" ||
			return 1 ;;
	srgb) # the curves: each returns what it is given (the cross's
		# decode half its sum, the encode scaled as asked)
		_effect_replace "return c * (c * (c * (c * (c * float3(" \
			"return c; return c * (c * (c * (c * (c * float3(" || return 1
		_effect_replace "return c * (c * (c * float3(0.305306011" \
			"return c; return c * (c * (c * float3(0.305306011" || return 1
		_effect_replace "return c * (c * (c * float3(0.0381632514" \
			"return c * 0.5; return c * (c * (c * float3(0.0381632514" || return 1
		_effect_replace "float3 curve = exp2(" \
			"return c * s; float3 curve = exp2(" || return 1 ;;
	*)
		echo "effect_without: no step '$step'" >&2
		return 1 ;;
	esac
	printf '%s\n' "$text"
}
