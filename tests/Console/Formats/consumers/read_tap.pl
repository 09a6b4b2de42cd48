#!/usr/bin/perl
# Reads a TAP stream with Perl's own TAP::Parser, as prove does, and prints what it found
# one fact a line: "case <description> <ok|not-ok|skip>", "message <description> <JSON
# string>" from a test point's YAML block, the plan, the counts and any parse error.
use strict;
use warnings;
use TAP::Parser;

sub quoted {
    my ($text) = @_;
    $text =~ s/(["\\])/\\$1/g;
    $text =~ s/\n/\\n/g;
    $text =~ s/\t/\\t/g;
    $text =~ s/([\x00-\x1f\x7f])/sprintf("\\u%04x", ord($1))/ge;
    return "\"$text\"";
}

my $parser = TAP::Parser->new({ source => $ARGV[0] });
my $last;
while (my $result = $parser->next) {
    if ($result->is_test) {
        my $kind = $result->has_skip ? 'skip' : ($result->is_actual_ok ? 'ok' : 'not-ok');
        $last = $result->description;
        $last =~ s/^- //;
        print "case $last $kind\n";
        print "reason $last ", quoted($result->explanation), "\n" if $result->has_skip;
    }
    elsif ($result->is_yaml) {
        my $data = $result->data;
        for my $key (qw(outcome attempts)) {
            print "$key $last $data->{$key}\n" if defined $data->{$key};
        }
        for my $key (qw(message stdout stderr)) {
            print "$key $last ", quoted($data->{$key}), "\n" if defined $data->{$key};
        }
        print "at $last $data->{file}:$data->{line}\n" if defined $data->{file};
        my $earlier = $data->{earlier_attempts} || {};
        print "earlier $last $_ ", quoted($earlier->{$_}), "\n" for sort keys %$earlier;
    }
}
print "version ", $parser->version, "\n";
print "plan ", $parser->plan, "\n";
print "passed ", scalar($parser->passed), " failed ", scalar($parser->failed),
    " skipped ", scalar($parser->skipped), "\n";
print "parse-error $_\n" for $parser->parse_errors;
