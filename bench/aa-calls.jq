# The sizes an A/A comparison's results.json judged and called, for bench/real-aa.sh and
# bench/real-aa-ticks.sh: a tab-separated row of the count judged, the count called, and the
# called sizes ("524288 faster 2.11, ..."). A size is judged when it carries a word; "too
# coarse" and "too few runs" are not judged.
[.verdicts[].sizes[]] as $sizes
| ($sizes | map(select(.verdict == "faster" or .verdict == "slower" or
                       .verdict == "no clear difference"))) as $judged
| ($judged | map(select(.verdict != "no clear difference"))) as $called
| [($judged | length), ($called | length),
   ($called | map("\(.block_size) \(.verdict) \(.ratio * 100 | round / 100)") | join(", "))]
| @tsv
